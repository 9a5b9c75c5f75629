#pragma once

#include "platform/RunningApplication.h"
#include "platform/x11/XDisplayHandle.h"

#include <QList>
#include <optional>

/// The applications of the desktop's top-level windows: the window manager's client list
/// (_NET_CLIENT_LIST), else the root's mapped children; each window named by its WM_CLASS
/// through the .desktop files and carrying its _NET_WM_PID. Main thread.
class X11TopLevelWindows
{
public:
    /// One entry per window, in the window manager's order; empty without an X server.
    QList<RunningApplication> applications();

    /// The application of one window; none when the window is gone.
    static std::optional<RunningApplication> applicationOf(XDisplayHandle &display, quint64 window);

private:
    XDisplayHandle m_display;
};
