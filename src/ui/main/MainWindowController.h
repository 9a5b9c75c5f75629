#pragma once

#include "ui/common/SettingsWindow.h"

#include <QPointer>
#include <memory>
#include <optional>

class AppStateManager;
class MainView;
class MeetingSessionManager;
class QMenu;
class QMenuBar;
class QVBoxLayout;
class QWidget;
class UpdaterService;

/// Creates the settings window on first demand, keeps it for the life of the process (closing
/// hides it) and brings it to the front on every later demand. Owns the application's only
/// meeting manager, which outlives the window: closing the window ends a recording or paused
/// meeting. Main thread.
class MainWindowController : public SettingsWindow
{
    Q_OBJECT
public:
    MainWindowController();
    ~MainWindowController() override;

    /// No window yet: builds it on `page` (or the first page) with the wizard over it when
    /// setup steps are open. Window exists: with no page it is only brought to the front;
    /// with a page its content is rebuilt on that page with freshly computed steps.
    void show(UpdaterService &updaterService, AppStateManager &appStateManager,
              std::optional<SidebarItem> page = std::nullopt) override;

    /// The window is about to close (hide): a recording or paused meeting is ended.
    void windowWillClose();

    /// Puts `menu` in a menu bar at the top of the window, now and when the window is built;
    /// null takes the menu bar away. The window does not own the menu.
    void setAppMenu(QMenu *menu) override;
    QMenuBar *menuBar() const { return m_menuBar; }

    MeetingSessionManager &meetingSessionManager() { return *m_meetingSessionManager; }

    QWidget *window() const override { return m_window.get(); }
    MainView *mainView() const { return m_mainView; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setRootView(UpdaterService &updaterService, AppStateManager &appStateManager, SidebarItem page);
    void bringToFront();
    void applyAppMenu();

    std::unique_ptr<MeetingSessionManager> m_meetingSessionManager;
    std::unique_ptr<QWidget> m_window;
    QVBoxLayout *m_host = nullptr;
    MainView *m_mainView = nullptr;
    QPointer<QMenu> m_appMenu;
    QMenuBar *m_menuBar = nullptr;
};
