#include "meeting/MeetingAppDetector.h"

#include "foundation/SettingsKeys.h"
#include "platform/Backends.h"
#include "platform/RunningApplications.h"

using namespace Qt::StringLiterals;

namespace MeetingAppDetector {

// An application's id here is its .desktop file name (matched by StartupWMClass or by name),
// else its WM_CLASS class in lower case; a sound with no window behind it is known by the
// stream's application.id, else by application.process.binary. Each application below keeps
// its id from other desktops first, then the ids its Linux packages give it.
const QSet<QString> knownMeetingAppBundleIDs{
    // Zoom: Zoom.desktop (StartupWMClass zoom), window class and binary "zoom"; Flatpak.
    u"us.zoom.xos"_s,
    u"Zoom"_s,
    u"zoom"_s,
    u"us.zoom.Zoom"_s,
    // Microsoft Teams: the discontinued client's teams.desktop and binary "teams"; the
    // community client teams-for-linux (desktop file, class and binary alike; Flatpak; Snap).
    u"com.microsoft.teams2"_s,
    u"teams"_s,
    u"teams-insiders"_s,
    u"teams-for-linux"_s,
    u"com.github.IsmaelMartinez.teams_for_linux"_s,
    u"teams-for-linux_teams-for-linux"_s,
    // FaceTime has no Linux client.
    u"com.apple.FaceTime"_s,
    // Slack: slack.desktop (StartupWMClass Slack), binary "slack"; Flatpak; Snap.
    u"com.tinyspeck.slackmacgap"_s,
    u"slack"_s,
    u"com.slack.Slack"_s,
    u"slack_slack"_s,
    // Webex: webex.desktop; the client's binary and window class CiscoCollabHost.
    u"com.webex.meetingmanager"_s,
    u"webex"_s,
    u"Webex"_s,
    u"ciscocollabhost"_s,
    u"CiscoCollabHost"_s,
    // Discord: discord.desktop (StartupWMClass discord), binary "Discord"; Flatpak; Snap.
    u"com.discord.Discord"_s,
    u"discord"_s,
    u"Discord"_s,
    u"com.discordapp.Discord"_s,
    u"discord_discord"_s,
};

std::optional<QString> detectMeetingApp(const QStringList &bundleIDs)
{
    for (const QString &id : bundleIDs) {
        if (knownMeetingAppBundleIDs.contains(id))
            return id;
    }
    return std::nullopt;
}

std::optional<QString> detectRunningMeetingApp()
{
    QStringList ids;
    for (const RunningApplication &application : Backends::installed()->runningApplications->runningApplications()) {
        if (application.bundleIdentifier)
            ids.append(*application.bundleIdentifier);
    }
    return detectMeetingApp(ids);
}

QList<RunningApplication> capturableApplications()
{
    QList<RunningApplication> apps;
    for (const RunningApplication &app : Backends::installed()->runningApplications->runningApplications()) {
        if (app.bundleIdentifier && !app.bundleIdentifier->isEmpty() && app.localizedName &&
            !app.localizedName->isEmpty())
            apps.append(app);
    }
    return apps;
}

QMetaObject::Connection onApplicationsChanged(const QObject *context, std::function<void()> slot)
{
    return QObject::connect(Backends::installed()->runningApplications.get(), &RunningApplications::changed, context,
                            std::move(slot));
}

void saveLastAudioSource(const AudioSource &source)
{
    Settings::set(SettingsKeys::meetingAudioSource, source.isMicrophone() ? u"mic"_s : u"system"_s);
    if (const std::optional<QString> id = source.bundleID())
        Settings::set(SettingsKeys::meetingAudioSourceBundleID, *id);
    else
        Settings::remove(SettingsKeys::meetingAudioSourceBundleID);
}

std::optional<QString> lastAudioSource()
{
    return Settings::get(SettingsKeys::meetingAudioSource);
}

std::optional<QString> lastAudioSourceBundleID()
{
    return Settings::get(SettingsKeys::meetingAudioSourceBundleID);
}

} // namespace MeetingAppDetector
