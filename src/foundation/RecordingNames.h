#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// The names the app gives its recordings, made and recognised here alone, so that what one
/// part writes another finds: the dictation's "murmelquill_<UUID>.wav" in the temporary folder,
/// the meeting recorder's "meeting_segment_<start in ms>_<UUID>.wav" (in a meeting's work folder,
/// or in the temporary folder when that cannot be made), and the names earlier versions gave
/// meeting audio in the temporary folder, "meeting_segment_<UUID>.wav" and
/// "transcribe_<UUID>.wav". The UUID is upper case, as the app writes it; another program's file
/// of a similar name is not recognised.
namespace RecordingNames {

enum class Kind {
    dictation,
    meetingSegment,
    /// An earlier version's meeting audio: no start in its name.
    earlierMeetingAudio,
};

/// A new name for a dictation's recording.
QString dictation();
/// A new name for a meeting segment that begins at `startTime` (seconds of recorded time).
QString meetingSegment(double startTime);

struct Recognised
{
    Kind kind = Kind::dictation;
    /// Where a meeting segment begins, in seconds.
    std::optional<double> startTime;
};
/// What `fileName` (without a folder) is, when it is one of the app's recordings.
std::optional<Recognised> recognise(const QString &fileName);

/// Wildcards that find the candidates of `kind` in a folder; recognise() tells which are ours.
QStringList wildcards(Kind kind);

} // namespace RecordingNames
