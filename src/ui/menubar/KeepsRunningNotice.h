#pragma once

#include <functional>

class QMessageBox;

/// What a person is told when they close the window of an app that has no tray icon to
/// bring it back: it keeps listening for the hotkey, starting it again shows the window, and
/// how to quit. A window of its own that does not block the app. Main thread.
namespace KeepsRunningNotice {

/// Shows the notice; `quit` runs when the person chooses to quit from it. The notice deletes
/// itself when closed.
QMessageBox *show(std::function<void()> quit);

} // namespace KeepsRunningNotice
