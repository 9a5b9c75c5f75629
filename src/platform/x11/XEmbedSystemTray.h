#pragma once

#include "platform/SystemTray.h"
#include "platform/x11/XDisplayHandle.h"

class QSocketNotifier;

/// The X11 system tray: the owner of the selection _NET_SYSTEM_TRAY_S<screen>, which tray
/// hosts announce with a MANAGER message on the root window and give up by destroying their
/// window. Watched on a connection of its own, read on the main thread; without an X server
/// there is no tray. Main thread.
class XEmbedSystemTray : public SystemTray
{
    Q_OBJECT
public:
    explicit XEmbedSystemTray(QObject *parent = nullptr);
    ~XEmbedSystemTray() override;

    bool isAvailable() const override { return m_owner != 0; }

private:
    void readEvents();
    /// Asks who holds the selection now and watches that window for its end.
    void findOwner();

    XDisplayHandle m_display;
    unsigned long m_selection = 0; ///< the atom _NET_SYSTEM_TRAY_S<screen>
    unsigned long m_manager = 0;   ///< the atom MANAGER
    unsigned long m_owner = 0;     ///< the tray host's window, 0 without one
    QSocketNotifier *m_notifier = nullptr;
};
