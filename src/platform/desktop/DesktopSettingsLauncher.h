#pragma once

#include "platform/SettingsLauncher.h"

#include <functional>
#include <optional>

/// Starts GNOME's or KDE's settings, or pavucontrol for sound, whichever is installed
/// (the running desktop's own tool first), with fixed arguments and no shell.
class DesktopSettingsLauncher : public SettingsLauncher
{
public:
    bool open(Panel panel) override;

    /// The command for `panel` on the desktop named by `currentDesktop` (XDG_CURRENT_DESKTOP),
    /// given which programs are installed; nothing when none is.
    static std::optional<Command> choose(Panel panel, const QString &currentDesktop,
                                         const std::function<bool(const QString &)> &isInstalled);
};
