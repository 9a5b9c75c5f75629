#include "platform/desktop/DesktopSettingsLauncher.h"

#include <QList>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

std::optional<SettingsLauncher::Command>
DesktopSettingsLauncher::choose(Panel panel, const QString &currentDesktop,
                                const std::function<bool(const QString &)> &isInstalled)
{
    const bool accessibility = panel == Panel::accessibility;
    const Command gnome{u"gnome-control-center"_s, {accessibility ? u"universal-access"_s : u"sound"_s}};
    const Command kde{u"systemsettings"_s, {accessibility ? u"kcm_access"_s : u"kcm_pulseaudio"_s}};
    QList<Command> candidates;
    if (currentDesktop.split(u':').contains(u"KDE"_s, Qt::CaseInsensitive))
        candidates = {kde, gnome};
    else
        candidates = {gnome, kde};
    if (!accessibility)
        candidates.append(Command{u"pavucontrol"_s, {}});
    for (const Command &candidate : std::as_const(candidates)) {
        if (isInstalled(candidate.program))
            return candidate;
    }
    return std::nullopt;
}

bool DesktopSettingsLauncher::open(Panel panel)
{
    const auto command = choose(panel, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), [](const QString &program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    });
    if (!command)
        return false;
    const QString path = QStandardPaths::findExecutable(command->program);
    return QProcess::startDetached(path, command->arguments);
}
