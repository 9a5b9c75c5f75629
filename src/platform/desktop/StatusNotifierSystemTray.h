#pragma once

#include "platform/SystemTray.h"

#include <QDBusConnection>

class QDBusServiceWatcher;

/// The D-Bus system tray: a StatusNotifier host registered with the watcher service
/// `org.kde.StatusNotifierWatcher` on the session bus (Plasma, GNOME's AppIndicator extension,
/// Wayland panels). Qt shows its tray icon this way when a host is registered as the icon is
/// first made, and through the X11 tray otherwise. Main thread.
class StatusNotifierSystemTray : public SystemTray
{
    Q_OBJECT
public:
    /// `available`: the state now, as isHostRegistered() told it.
    explicit StatusNotifierSystemTray(bool available, QDBusConnection bus = QDBusConnection::sessionBus(),
                                      QObject *parent = nullptr);
    ~StatusNotifierSystemTray() override;

    bool isAvailable() const override { return m_available; }

    /// Asks the watcher whether a host is registered; false without a watcher or a bus. Waits
    /// for the answer, at most a short while.
    static bool isHostRegistered(QDBusConnection bus = QDBusConnection::sessionBus());

private Q_SLOTS:
    void recheck();

private:
    void setAvailable(bool available);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_available;
    quint64 m_asked = 0; ///< numbers the questions, so a late answer does not undo a newer one
};
