#pragma once

#include <QString>

/// The app's own folders under the XDG base directories. A base variable that is unset, empty
/// or relative is ignored, as the base-directory rules say, and the default under HOME is used.
/// Read from the environment on every call. Any thread.
namespace AppFolders {

/// $XDG_CONFIG_HOME/Murmelquill (default ~/.config/Murmelquill): the settings.
QString config();
/// $XDG_STATE_HOME/Murmelquill (default ~/.local/state/Murmelquill): the log, crash reports
/// and meeting audio being recorded.
QString state();

} // namespace AppFolders
