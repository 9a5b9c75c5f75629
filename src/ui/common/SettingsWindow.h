#pragma once

#include "ui/common/SidebarItem.h"

#include <QObject>
#include <optional>

class AppStateManager;
class QMenu;
class QWidget;
class UpdaterService;

/// The settings window as the tray menu drives it; ui/main builds the window, and the menu bar
/// reaches it through this without depending on the pages. Main thread.
class SettingsWindow : public QObject
{
    Q_OBJECT
public:
    /// Opens the window, on `page` when given (see MainWindowController::show).
    virtual void show(UpdaterService &updaterService, AppStateManager &appStateManager,
                      std::optional<SidebarItem> page) = 0;
    /// Puts `menu` in a menu bar at the top of the window; null takes it away. Not owned.
    virtual void setAppMenu(QMenu *menu) = 0;
    /// The window, or null before its first showing.
    virtual QWidget *window() const = 0;

Q_SIGNALS:
    /// The window was closed (hidden).
    void windowClosed();
};
