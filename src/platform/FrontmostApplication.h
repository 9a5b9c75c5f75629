#pragma once

#include "platform/RunningApplication.h"

#include <optional>

/// The application in front (the one owning the active window) and bringing one back.
/// Main thread.
class FrontmostApplication
{
public:
    virtual ~FrontmostApplication() = default;

    /// None when no window is active or the desktop cannot be asked.
    virtual std::optional<RunningApplication> frontmost() = 0;
    /// Asks the window manager to raise and focus the application's window; returns at once.
    virtual void activate(const RunningApplication &application) = 0;
};
