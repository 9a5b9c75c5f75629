#pragma once

#include "models/AudioSource.h"
#include "platform/RunningApplication.h"

#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QObject;

/// Tells whether a known meeting application runs, so the meeting page can offer its audio,
/// lists the applications whose audio it can capture,
/// and remembers the audio source chosen last ("meetingAudioSource",
/// "meetingAudioSourceBundleID"). Stateless apart from those settings; main thread.
namespace MeetingAppDetector {

/// The ids of the known meeting applications: the ids they carry on other desktops and the
/// ids the same applications get here (desktop file names, window classes in lower case,
/// sound-server process binaries, Flatpak and Snap ids).
extern const QSet<QString> knownMeetingAppBundleIDs;

/// The first of `bundleIDs`, in their order, that is a known meeting application (exact,
/// case-sensitive); nothing for an empty list or no match.
std::optional<QString> detectMeetingApp(const QStringList &bundleIDs);
/// The id of a running known meeting application; the one the desktop lists first wins.
/// Applications without an id are skipped.
std::optional<QString> detectRunningMeetingApp();

/// The running applications a meeting can capture, in the desktop's order: those with an id
/// and a name (an application without an id cannot be chosen). Never waits for the sound server.
QList<RunningApplication> capturableApplications();
/// Calls `slot` on `context`'s thread whenever the running applications may have changed, until
/// `context` is gone.
QMetaObject::Connection onApplicationsChanged(const QObject *context, std::function<void()> slot);

/// "mic" for the microphone, else "system" with the application's id, or without one for
/// all applications (the id key is then removed).
void saveLastAudioSource(const AudioSource &source);
/// The stored texts as they are, unchecked; nothing when absent.
std::optional<QString> lastAudioSource();
std::optional<QString> lastAudioSourceBundleID();

} // namespace MeetingAppDetector
