#pragma once

#include "platform/RunningApplication.h"

#include <QList>

/// The applications running on the desktop, as the meeting page offers them and the
/// meeting-app detector scans them. Main thread.
class RunningApplications
{
public:
    virtual ~RunningApplications() = default;

    /// Applications with a top-level window, in the window manager's order, then sound-server
    /// clients with a name and no window; one entry per application id, this process left
    /// out. Never waits for the sound server.
    virtual QList<RunningApplication> runningApplications() = 0;
};
