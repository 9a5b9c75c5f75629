#pragma once

#include "platform/x11/XDisplayHandle.h"

#include <QObject>

class QSocketNotifier;

/// Tells when the window manager's list of top-level windows (_NET_CLIENT_LIST) changes: a
/// window opened or closed. Watches the root window on a connection of its own, read on the
/// main thread; without an X server it never reports. Main thread.
class X11ClientListWatch : public QObject
{
    Q_OBJECT
public:
    explicit X11ClientListWatch(QObject *parent = nullptr);
    ~X11ClientListWatch() override;

Q_SIGNALS:
    void changed();

private:
    void readEvents();

    XDisplayHandle m_display;
    unsigned long m_clientList = 0; ///< the atom
    QSocketNotifier *m_notifier = nullptr;
};
