#pragma once

#include "dictation/AppStateManager.h"
#include "services/UpdaterService.h"
#include "ui/main/MainWindowController.h"
#include "ui/recordingpanel/RecordingPanelController.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>

class MenuBarController;

/// The application delegate: creates the long-lived objects in a fixed order, runs the
/// launch sequence, ends a running meeting before the app quits, stops the hotkey monitor at
/// termination and reopens the settings window. Main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    /// How long quitting waits for a running meeting to end and its minutes to be saved.
    static constexpr std::chrono::milliseconds meetingEndLimit = std::chrono::seconds(30);

    void applicationDidFinishLaunching();
    /// A quit was asked for. With a meeting recording, paused or being summarized: false, and
    /// the meeting is ended (at most meetingEndLimit) before the app quits again by itself.
    bool applicationShouldTerminate();
    void applicationWillTerminate();
    /// The user started the app again while it runs: the settings window comes to the front
    /// when it is open or when no window is. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    MenuBarController *menuBarController() const { return m_menuBarController.get(); }
    AppStateManager &appStateManager() { return m_appStateManager; }
    MainWindowController &mainWindowController() { return m_mainWindowController; }
    UpdaterService &updaterService() { return m_updaterService; }

    /// Installed on the application: holds back its quit while a meeting ends.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> endMeetingThenQuit();

    bool m_endingMeetingForQuit = false;
    bool m_quitAllowed = false;
    // Declaration order is creation order.
    std::unique_ptr<MenuBarController> m_menuBarController;
    /// The state manager's floating panel; a widget, so the app layer makes it and hands it on.
    RecordingPanelController m_recordingPanel;
    AppStateManager m_appStateManager;
    MainWindowController m_mainWindowController;
    UpdaterService m_updaterService;
};
