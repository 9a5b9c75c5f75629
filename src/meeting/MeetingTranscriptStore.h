#pragma once

#include "models/MeetingSummary.h"
#include "models/TranscriptSegment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/// A meeting's folder on disk: "transcript.json" with every segment so far, the minutes as
/// "summary.json" and "summary.md", and the folder's final name after the minutes' title.
/// Stateless; main thread; the file work is synchronous. Failures throw FileWriteError,
/// FileReadError, DecodingError or EncodingError, each with a user-readable description.
namespace MeetingTranscriptStore {

/// Where the meeting folders live: the documents folder + "/Murmelquill/Meetings".
QString meetingsRoot();

/// The name a meeting folder is given when the meeting starts at `date`: its local time as
/// "yyyy-MM-dd-HHmmss".
QString folderName(const QDateTime &date);

/// When the meeting in `directory` began, by the start of its name; none for a folder not named
/// so.
std::optional<QDateTime> folderDate(const QString &directory);

/// Creates (with its parents) and returns meetingsRoot() + "/" + folderName(date). An existing
/// folder of that name is reused.
QString createMeetingDirectory(const QDateTime &date);

/// Rewrites the folder's "transcript.json" whole and atomically with the segment added; the file
/// keeps the transcript in time order (TranscriptSegment::insertInTimeOrder), so a segment that
/// begins before the last takes its place. A transcript that cannot be read is moved aside as
/// "transcript.json.unreadable-<time>" and logged first, never overwritten; the new file then
/// starts with this segment.
void appendSegment(const TranscriptSegment &segment, const QString &directory);

/// Rewrites the folder's "transcript.json" whole and atomically with `segments` in time order
/// (after appends that failed, so that the file holds everything again).
void saveTranscript(const QList<TranscriptSegment> &segments, const QString &directory);

/// The segments of the folder's "transcript.json"; empty when there is none.
QList<TranscriptSegment> loadSegments(const QString &directory);

/// Writes "summary.json" and then "summary.md", each atomically; stops at the first failure.
void saveSummary(const MeetingSummary &summary, const QString &directory);

/// The minutes in the folder's "summary.json"; none when there is none. Throws FileReadError or
/// DecodingError.
std::optional<MeetingSummary> loadSummary(const QString &directory);

/// The minutes as Markdown, ending in a line feed.
QString generateMarkdown(const MeetingSummary &summary);

/// Moves the folder to a sibling named by its current name (or `baseName`, for a folder that
/// has a title already), a blank and the title (with "/", ":" and control characters as "-",
/// at most 50 characters, the whole name at most 255 bytes); returns the new path. Fails when
/// anything else exists there, replacing nothing; a folder of that name already stays.
QString renameMeetingDirectory(const QString &directory, const QString &title,
                               const std::optional<QString> &baseName = std::nullopt);

} // namespace MeetingTranscriptStore
