#pragma once

#include "models/TranscriptSegment.h"

#include <QString>
#include <optional>

/// Where a meeting's audio lives until it is transcribed, and where it goes when it cannot be:
/// the recorder writes its segment files into a work folder of the user's own under the app's
/// state folder (it outlives a crash, and a meetings folder that cannot be written); audio that
/// was not transcribed is kept in the meeting folder as "audio/<start>-<end>.wav", with a gap
/// entry in the transcript that says why. What a killed meeting left is moved there at the next
/// start-up. Stateless; main thread.
namespace MeetingAudioFiles {

/// The work folder of the meeting in `meetingDirectory` (named after it); not created here.
QString workFolder(const QString &meetingDirectory);
/// Creates the work folder, readable by the user alone; false when it cannot be made.
bool createWorkFolder(const QString &folder);
/// Removes a work folder when nothing is left in it (any other folder is left alone).
void removeWorkFolderIfEmpty(const QString &folder);

/// Makes a WAV file's header agree with the samples it holds (after a write that broke off) and
/// returns its length in seconds; none when it is no WAV file of the recorder's.
std::optional<double> repairHeader(const QString &path);

/// Moves `file` into `meetingDirectory` as "audio/<start>-<end>.wav" (recorded time, as
/// "00h02m15s"), readable by the user alone, never replacing a file; returns the path relative
/// to the meeting folder. A file kept there already stays as it is. Throws FileWriteError and
/// leaves the file where it was.
QString keep(const QString &file, const QString &meetingDirectory, double startTime, double endTime);

/// "02:15": minutes and seconds of recorded time, minutes not wrapped into hours.
QString clockText(double seconds);

/// The transcript entry for audio that was not transcribed: its time range, `reason`, and where
/// its audio is (relative to the meeting folder, or absolute; none when there is none).
TranscriptSegment gapEntry(double startTime, double endTime, const QString &reason,
                           const std::optional<QString> &audioFile);

/// At start-up, while no other instance can be recording: moves what killed meetings left in
/// their work folders into their meeting folders (repairing what a kill cut short), each with a
/// gap entry, and logs it; so too the meeting recordings left in the temporary folder (its own
/// recordings only, by RecordingNames: another program's files there stay as they are), which go
/// to the latest meeting begun before they were last written. Never deletes audio but a file
/// without sound. Returns the number of recordings moved.
int recoverLeftovers();

} // namespace MeetingAudioFiles
