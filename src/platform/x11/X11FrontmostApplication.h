#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/x11/XDisplayHandle.h"

/// The application of the EWMH active window (_NET_ACTIVE_WINDOW, _NET_WM_PID, WM_CLASS),
/// named through its .desktop file; activation asks the window manager with a
/// _NET_ACTIVE_WINDOW message.
class X11FrontmostApplication : public FrontmostApplication
{
public:
    std::optional<RunningApplication> frontmost() override;
    void activate(const RunningApplication &application) override;

private:
    XDisplayHandle m_display;
};
