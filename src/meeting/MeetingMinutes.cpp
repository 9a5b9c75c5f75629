#include "meeting/MeetingMinutes.h"

#include "foundation/FileLogger.h"
#include "foundation/NetworkError.h"
#include "foundation/Settings.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserFacingError.h"
#include "meeting/MeetingSummarizer.h"
#include "meeting/MeetingTranscriptStore.h"
#include "models/ProviderType.h"
#include "services/KeychainService.h"

#include <QPointer>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString tag = u"[MeetingSessionManager] "_s;

/// The minutes carry the day of the meeting, also when they are made again days later.
QDateTime minutesDate(const std::optional<QDateTime> &startDate, const QDateTime &made)
{
    return startDate.value_or(made);
}

} // namespace

MeetingMinutes::MeetingMinutes(ServiceReachability &reachability, QObject *parent)
    : QObject(parent), m_reachability(reachability)
{
}

void MeetingMinutes::drop()
{
    ++m_write;
}

MeetingSummary MeetingMinutes::plainSummary(const QList<TranscriptSegment> &segments, double duration,
                                            const std::optional<QDateTime> &startDate)
{
    MeetingSummary summary;
    summary.title = u"Meeting"_s;
    summary.date = minutesDate(startDate, QDateTime::currentDateTime());
    summary.duration = duration;
    QStringList texts;
    for (const TranscriptSegment &segment : segments)
        texts << (segment.gap ? MeetingSummarizer::notTranscribedNote(segment) : segment.text);
    summary.fullTranscript = texts.join(u'\n');
    return summary;
}

QCoro::Task<void> MeetingMinutes::write(Meeting meeting)
{
    const ProviderType providerType = ProviderTypes::current();
    const std::optional<QString> apiKey = KeychainService::loadAPIKey();
    // A local service that needs no key makes minutes without one.
    if (!apiKey && ProviderTypes::requiresAPIKey(providerType)) {
        Q_EMIT summaryMade(plainSummary(meeting.segments, meeting.duration, meeting.startDate));
        Q_EMIT failed(u"API key not found. Summary generated without AI analysis."_s);
        Log::error(tag + u"No API key for summarization"_s);
        co_return;
    }
    const QString model = Settings::get(SettingsKeys::llmModel).value_or(ProviderTypes::defaultModel(providerType));

    const QPointer<MeetingMinutes> self(this);
    const quint64 write = m_write;
    std::optional<MeetingSummary> minutes;
    std::exception_ptr failure;
    // Nothing answered the meeting's last requests: a chat service out of reach is not waited for.
    bool reachable = true;
    if (const std::optional<QUrl> list = ProviderTypes::modelListUrl(providerType); list && m_reachability.isGone()) {
        QCoro::Task<bool> asking = m_reachability.answers(*list);
        reachable = co_await std::move(asking);
        if (!self || write != m_write)
            co_return;
        if (!reachable)
            failure = std::make_exception_ptr(NetworkError::offline());
    }
    try {
        if (reachable)
            minutes = co_await MeetingSummarizer::summarize(meeting.segments, meeting.duration, apiKey, model,
                                                            Settings::get(SettingsKeys::meetingPromptHint));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || write != m_write)
        co_return;

    bool minutesSaved = false;
    if (minutes) {
        minutes->date = minutesDate(meeting.startDate, minutes->date);
        Q_EMIT summaryMade(*minutes);
        try {
            if (meeting.directory) {
                MeetingTranscriptStore::saveSummary(*minutes, *meeting.directory);
                minutesSaved = true;
                const std::optional<QString> untitled =
                    meeting.remade && meeting.startDate
                        ? std::optional(MeetingTranscriptStore::folderName(*meeting.startDate))
                        : std::nullopt;
                meeting.directory =
                    MeetingTranscriptStore::renameMeetingDirectory(*meeting.directory, minutes->title, untitled);
                Q_EMIT directoryRenamed(*meeting.directory);
                Log::info(tag + u"Summary saved and directory renamed"_s);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure)
        co_return;
    const QString description = UserFacingError::describe(failure);
    Log::error(tag + u"Summarization failed: "_s + description);
    Q_EMIT failed(u"Summarization failed: "_s + description);
    // Minutes already on disk stay there and on screen when only the renaming failed.
    if (minutesSaved)
        co_return;
    const MeetingSummary plain = plainSummary(meeting.segments, meeting.duration, meeting.startDate);
    Q_EMIT summaryMade(plain);
    if (meeting.directory) {
        try {
            MeetingTranscriptStore::saveSummary(plain, *meeting.directory);
        } catch (const std::exception &) {
            // Already reported: the message is the first failure's.
        }
    }
}
