#pragma once

/// Picks the backends of TextInjector: the real desktop (X11, AT-SPI, the clipboard), or
/// the fakes when MURMELQUILL_FAKE_PLATFORM=1. Call once on the main thread after the
/// QApplication exists; the backends live until the process ends.
namespace TextInjectionPlatform {
void install();
}
