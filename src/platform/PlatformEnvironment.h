#pragma once

/// How the composition root picks backends.
namespace PlatformEnvironment {
/// True when MURMELQUILL_FAKE_PLATFORM=1: every platform need is served by its fake
/// (a demo or a test without a desktop).
bool useFakes();
} // namespace PlatformEnvironment
