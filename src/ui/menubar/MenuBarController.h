#pragma once

#include <QObject>
#include <memory>

class AppStateManager;
class MainWindowController;
class QMenu;
class QSystemTrayIcon;
class UpdaterService;

/// The tray icon and its menu. Main thread.
class MenuBarController : public QObject
{
    Q_OBJECT
public:
    MenuBarController(AppStateManager &appStateManager, MainWindowController &mainWindowController,
                      UpdaterService &updaterService);
    ~MenuBarController() override;

    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    QMenu *menu() const { return m_menu.get(); }

private:
    AppStateManager &m_appStateManager;
    MainWindowController &m_mainWindowController;
    UpdaterService &m_updaterService;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
};
