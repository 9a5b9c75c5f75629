#include "meeting/MeetingTranscriptStore.h"

#include "foundation/DecodingError.h"
#include "foundation/FileLogger.h"
#include "foundation/FileReadError.h"
#include "foundation/FileWriteError.h"
#include "foundation/Graphemes.h"
#include "models/Conventions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maxTitleCharacters = 50;
constexpr qsizetype maxNameBytes = 255;
constexpr int lockAttempts = 1000; // 2 ms apart

QString stamp(const QDateTime &date, const QString &format)
{
    return QLocale::c().toString(date.toLocalTime(), format);
}

QString transcriptPath(const QString &directory)
{
    return directory + u"/transcript.json"_s;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileWriteError(FileWriteError::Operation::save, path, file.errorString());
}

// Moves without ever replacing what is at `to` (a plain rename would replace a file or an
// empty folder there). Returns 0 or -1 with errno set.
int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without the flag: check first; a race here is left to the file system.
    struct stat existing;
    if (::lstat(target.constData(), &existing) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(source.constData(), target.constData());
}

// Holds an exclusive lock on the meeting folder, so that two processes appending to the same
// transcript do not lose each other's segments. A folder that cannot be opened or locked at
// all (gone, or a file system without locks) is written without it.
class FolderLock
{
public:
    FolderLock(const QString &directory, const QString &file)
    {
        m_fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        for (int attempt = 0; attempt < lockAttempts; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
                return;
            QThread::msleep(2);
        }
        ::close(m_fd);
        throw FileWriteError(FileWriteError::Operation::save, file, u"another process keeps it locked"_s);
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd = -1;
};

// The unreadable file keeps its content under a new name; an earlier one is never replaced.
QString keepAside(const QString &path)
{
    const QString base = path + u".unreadable-"_s + stamp(QDateTime::currentDateTime(), u"yyyy-MM-dd-HHmmss"_s);
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? base : base + u"-"_s + QString::number(n);
        if (renameNoReplace(path, candidate) == 0)
            return candidate;
        if (errno != EEXIST)
            throw FileWriteError(FileWriteError::Operation::move, path, systemReason(errno));
    }
    throw FileWriteError(FileWriteError::Operation::move, path, systemReason(EEXIST));
}

QByteArray transcriptBytes(const QList<TranscriptSegment> &segments)
{
    QJsonArray array;
    for (const TranscriptSegment &each : segments)
        array.append(each.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QString cleanedTitle(const QString &title)
{
    QString cleaned = title;
    for (QChar &c : cleaned)
        if (c == u'/' || c == u':' || c.category() == QChar::Other_Control)
            c = u'-';
    return Graphemes::left(cleaned, maxTitleCharacters);
}

// The longest start of `name` that fits the file system's name limit, cut between characters.
QString fitName(const QString &name)
{
    if (QFile::encodeName(name).size() <= maxNameBytes)
        return name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype fits = 0;
    qsizetype boundary = 0;
    while ((boundary = finder.toNextBoundary()) != -1 && QFile::encodeName(name.left(boundary)).size() <= maxNameBytes)
        fits = boundary;
    return name.left(fits);
}

QString durationText(double duration)
{
    // Truncated to whole seconds; a value no clock gives still yields a line.
    const qint64 total = std::isfinite(duration) && std::abs(duration) < 1e15 ? qint64(duration) : 0;
    return QString::number(total / 60) + u"m "_s + QString::number(total % 60) + u"s"_s;
}

} // namespace

namespace MeetingTranscriptStore {

QString meetingsRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/Murmelquill/Meetings"_s;
}

QString folderName(const QDateTime &date)
{
    return stamp(date, u"yyyy-MM-dd-HHmmss"_s);
}

std::optional<QDateTime> folderDate(const QString &directory)
{
    const QDateTime date =
        QLocale::c().toDateTime(QFileInfo(QDir::cleanPath(directory)).fileName().left(17), u"yyyy-MM-dd-HHmmss"_s);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString createMeetingDirectory(const QDateTime &date)
{
    const QString path = meetingsRoot() + u"/"_s + folderName(date);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        throw FileWriteError(FileWriteError::Operation::createFolder, path, QString::fromStdString(error.message()));
    if (!QFileInfo(path).isDir())
        throw FileWriteError(FileWriteError::Operation::createFolder, path, systemReason(EEXIST));
    Log::info(u"Created meeting directory: "_s + path);
    return path;
}

QList<TranscriptSegment> loadSegments(const QString &directory)
{
    const QString path = transcriptPath(directory);
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(parseError.errorString());
    if (!document.isArray())
        throw DecodingError(u"expected a list of segments"_s);
    QList<TranscriptSegment> segments;
    for (const QJsonValue &value : document.array())
        segments.append(TranscriptSegment::fromJson(value));
    return segments;
}

void appendSegment(const TranscriptSegment &segment, const QString &directory)
{
    const QString path = transcriptPath(directory);
    const FolderLock lock(directory, path);

    QList<TranscriptSegment> segments;
    std::optional<QString> unreadable;
    try {
        segments = loadSegments(directory);
    } catch (const std::exception &error) {
        unreadable = QString::fromUtf8(error.what());
    }
    // An earlier file may not be in time order yet.
    TranscriptSegment::sortByTime(segments);
    TranscriptSegment::insertInTimeOrder(segments, segment);
    const QByteArray bytes = transcriptBytes(segments);

    if (unreadable) {
        const QString kept = keepAside(path);
        Log::error(u"Could not read "_s + path + u" ("_s + *unreadable + u"); moved it to "_s + kept +
                   u" before writing a new one"_s);
    }
    writeAtomically(path, bytes);
    Log::info(u"Appended segment "_s + Conventions::uuidString(segment.id) + u" to "_s + path);
}

void saveTranscript(const QList<TranscriptSegment> &segments, const QString &directory)
{
    const QString path = transcriptPath(directory);
    const FolderLock lock(directory, path);
    QList<TranscriptSegment> inOrder = segments;
    TranscriptSegment::sortByTime(inOrder);
    writeAtomically(path, transcriptBytes(inOrder));
    Log::info(u"Saved "_s + QString::number(segments.size()) + u" segments to "_s + path);
}

std::optional<MeetingSummary> loadSummary(const QString &directory)
{
    const QString path = directory + u"/summary.json"_s;
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(path, file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(parseError.errorString());
    return MeetingSummary::fromJson(document.object());
}

void saveSummary(const MeetingSummary &summary, const QString &directory)
{
    const QByteArray json = QJsonDocument(summary.toJson()).toJson(QJsonDocument::Indented);
    const QString jsonPath = directory + u"/summary.json"_s;
    writeAtomically(jsonPath, json);
    Log::info(u"Saved summary JSON to "_s + jsonPath);
    const QString markdownPath = directory + u"/summary.md"_s;
    writeAtomically(markdownPath, generateMarkdown(summary).toUtf8());
    Log::info(u"Saved summary Markdown to "_s + markdownPath);
}

QString generateMarkdown(const MeetingSummary &summary)
{
    QStringList lines{u"# "_s + summary.title, QString(),
                      stamp(summary.date, u"yyyy-MM-dd HH:mm"_s) + u" | "_s + durationText(summary.duration)};
    const auto section = [&lines](const QString &heading, const QStringList &items, const QString &bullet) {
        lines << QString() << heading << QString();
        for (const QString &item : items)
            lines << bullet + item;
    };
    section(u"## Key Points"_s, summary.keyPoints, u"- "_s);
    section(u"## Decisions"_s, summary.decisions, u"- "_s);
    section(u"## Action Items"_s, summary.actionItems, u"- [ ] "_s);
    lines << QString() << u"## Full Transcript"_s << QString() << summary.fullTranscript << QString();
    return lines.join(u'\n');
}

QString renameMeetingDirectory(const QString &directory, const QString &title, const std::optional<QString> &baseName)
{
    const QFileInfo current(QDir::cleanPath(directory));
    const QString name = fitName(baseName.value_or(current.fileName()) + u" "_s + cleanedTitle(title));
    const QString target = current.absolutePath() + u"/"_s + name;
    if (name == current.fileName())
        return current.absoluteFilePath();
    if (renameNoReplace(current.absoluteFilePath(), target) != 0) {
        const int error = errno;
        throw FileWriteError(FileWriteError::Operation::move, current.absoluteFilePath(),
                             error == EEXIST || error == ENOTEMPTY
                                 ? u"an item named \u201C"_s + name + u"\u201D already exists"_s
                                 : systemReason(error));
    }
    Log::info(u"Renamed meeting directory to: "_s + target);
    return target;
}

} // namespace MeetingTranscriptStore
