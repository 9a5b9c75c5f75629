#pragma once

#include "ui/common/SidebarItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class AppStateManager;
class QAction;
class QMenu;
class QSystemTrayIcon;
class SettingsWindow;
class SystemTray;
class UpdaterService;
struct RecordingState;

/// The tray icon and its menu: the modes with the selected one checked, the dictation state,
/// the settings window and quit. Without a system tray the same menu sits in the settings
/// window's menu bar, and closing that window says once how to bring it back and how to quit.
/// Main thread.
class MenuBarController : public QObject
{
    Q_OBJECT
public:
    MenuBarController(AppStateManager &appStateManager, SettingsWindow &settingsWindow, UpdaterService &updaterService);
    ~MenuBarController() override;

    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    /// The one menu object; every rebuild refills it.
    QMenu *menu() const { return m_menu.get(); }

    /// A mode item was chosen: selects the mode whose id the item carries (a QUuid in its
    /// data); anything else changes nothing.
    void selectMode(QAction *item);
    /// "Open Murmelquill": the settings window as it is, or on its first page when new.
    void openMainWindowDefault();
    /// "Quit Murmelquill": the delegate's termination handling runs on aboutToQuit.
    void quitApp();

    /// Whether the desktop shows the tray icon now; without one the window is the app's face.
    bool hasTray() const;

private:
    void rebuildMenu();
    void updateStatus(const RecordingState &state);
    void openMainWindow(std::optional<SidebarItem> page);
    void trayAvailabilityChanged(bool available);
    void windowClosed();

    AppStateManager &m_appStateManager;
    SettingsWindow &m_settingsWindow;
    UpdaterService &m_updaterService;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QPointer<QAction> m_statusLine;
    std::shared_ptr<SystemTray> m_systemTray;
};
