#pragma once

#include "dictation/AppStateManager.h"
#include "services/UpdaterService.h"
#include "ui/main/MainWindowController.h"
#include "ui/recordingpanel/RecordingPanelController.h"

#include <QObject>
#include <memory>

class MenuBarController;

/// The application delegate: creates the long-lived objects in a fixed order, runs the
/// launch sequence, stops the hotkey monitor at termination and reopens the settings window.
/// Main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    /// The user started the app again while it runs. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    MenuBarController *menuBarController() const { return m_menuBarController.get(); }
    AppStateManager &appStateManager() { return m_appStateManager; }
    MainWindowController &mainWindowController() { return m_mainWindowController; }
    UpdaterService &updaterService() { return m_updaterService; }

private:
    // Declaration order is creation order.
    std::unique_ptr<MenuBarController> m_menuBarController;
    /// The state manager's floating panel; a widget, so the app layer makes it and hands it on.
    RecordingPanelController m_recordingPanel;
    AppStateManager m_appStateManager;
    MainWindowController m_mainWindowController;
    UpdaterService m_updaterService;
};
