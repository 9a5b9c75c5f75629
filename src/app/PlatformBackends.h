#pragma once

struct Backends;

/// Picks the real Linux backends, or the fakes when MURMELQUILL_FAKE_PLATFORM=1, as one
/// Backends value with the real injection timing; the caller installs it.
namespace PlatformBackends {
Backends create();
}
