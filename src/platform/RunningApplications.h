#pragma once

#include "platform/RunningApplication.h"

#include <QList>
#include <QObject>

/// The applications running on the desktop, as the meeting page offers them and the
/// meeting-app detector scans them. Main thread.
class RunningApplications : public QObject
{
    Q_OBJECT
public:
    /// Applications with a top-level window, in the window manager's order, then sound-server
    /// clients with a name and no window; one entry per application id, this process left
    /// out. Never waits for the sound server.
    virtual QList<RunningApplication> runningApplications() = 0;

Q_SIGNALS:
    /// The list may have changed: a window or a sound-server client came or went. Emitted on
    /// the main thread, possibly more often than the list really changes.
    void changed();
};
