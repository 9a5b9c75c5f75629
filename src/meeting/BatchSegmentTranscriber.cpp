#include "meeting/BatchSegmentTranscriber.h"

#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/NetworkError.h"
#include "foundation/Settings.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserFacingError.h"
#include "meeting/MeetingAudioFiles.h"
#include "polish/LLMStructurer.h"
#include "polish/ModeManager.h"
#include "services/KeychainService.h"
#include "speech/SpeechModels.h"
#include "speech/TranscriptionProvider.h"
#include "speech/TranscriptionService.h"
#include "speech/live/RealtimeTranscriptionProvider.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString tag = u"[MeetingSessionManager] "_s;

/// Failures that may be gone a moment later: the network's own (not a cancellation or a
/// certificate), and a service that is overloaded or failing.
bool worthRetrying(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError &e) {
        return e.code() < QNetworkReply::ProxyConnectionRefusedError &&
               e.code() != QNetworkReply::OperationCanceledError && e.code() != QNetworkReply::SslHandshakeFailedError;
    } catch (const TranscriptionError &e) {
        return e.kind() == TranscriptionError::Kind::apiError && (e.statusCode() == 429 || e.statusCode() >= 500);
    } catch (...) {
        return false;
    }
}

/// The speaker-labelling model refused as not existing (retired, with no successor).
bool refusesSpeakerLabels(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError &e) {
        return e.kind() == TranscriptionError::Kind::modelNotFound && e.model() == SpeechModels::diarization();
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

QString oneDecimal(double seconds)
{
    return QString::asprintf("%.1f", seconds);
}

/// Keeps a segment's audio in the meeting folder, or, failing that, where it is; its gap entry.
TranscriptSegment keepAudioOf(const QString &file, const QString &meetingDirectory, double startTime, double endTime,
                              const QString &reason)
{
    std::optional<QString> kept;
    try {
        kept = MeetingAudioFiles::keep(file, meetingDirectory, startTime, endTime);
        Log::info(tag + u"Kept the audio from "_s + oneDecimal(startTime) + u"s to "_s + oneDecimal(endTime) +
                  u"s in "_s + meetingDirectory + u"/"_s + *kept);
    } catch (const std::exception &error) {
        // Left in the work folder, where the next start-up finds it too.
        if (QFile::exists(file))
            kept = file;
        Log::error(tag + u"Could not keep the audio from "_s + oneDecimal(startTime) + u"s in "_s + meetingDirectory +
                   u": "_s + UserFacingError::describe(error) + (kept ? u"; it stays in "_s + file : QString()));
    }
    return MeetingAudioFiles::gapEntry(startTime, endTime, reason, kept);
}

} // namespace

QString BatchSegmentTranscriber::notTranscribedMessage(const TranscriptSegment &gap)
{
    const QString where =
        gap.gap && gap.gap->audioFile ? u" (its audio is kept in "_s + *gap.gap->audioFile + u")"_s : QString();
    const QString failure = u"Transcription failed: "_s + (gap.gap ? gap.gap->reason : QString());
    return failure + u" — "_s + MeetingAudioFiles::clockText(gap.startTime) + u"–"_s +
           MeetingAudioFiles::clockText(gap.endTime) + u" was not transcribed"_s + where;
}

std::optional<QString> BatchSegmentTranscriber::keptAudio(const TranscriptSegment &gap, const QString &meetingDirectory)
{
    if (!gap.gap || !gap.gap->audioFile)
        return std::nullopt;
    const QString file = QDir::isAbsolutePath(*gap.gap->audioFile) ? *gap.gap->audioFile
                                                                   : meetingDirectory + u"/"_s + *gap.gap->audioFile;
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

BatchSegmentTranscriber::BatchSegmentTranscriber(ServiceReachability &reachability, QObject *parent)
    : QObject(parent), m_reachability(reachability), m_wait(sleepFor)
{
}

BatchSegmentTranscriber::~BatchSegmentTranscriber()
{
    dropHeld();
}

void BatchSegmentTranscriber::setWait(Wait wait)
{
    m_wait = wait ? std::move(wait) : Wait(sleepFor);
}

void BatchSegmentTranscriber::begin(const QString &meetingDirectory)
{
    ++m_meeting;
    m_meetingDirectory = meetingDirectory;
    dropHeld();
    m_outage.reset();
    m_liveLost = false;
    m_liveOpenSince.reset();
    m_speakersRefused = false;
    setPending(0);
}

void BatchSegmentTranscriber::transcribe(const FinishedSegment &segment)
{
    run(segment);
}

void BatchSegmentTranscriber::transcribeSegmentsOf(StreamingAudioRecorder &recorder)
{
    recorder.setOnAudioBuffer(nullptr);
    recorder.setOnSegmentReady([this](const FinishedSegment &segment) { transcribe(segment); });
}

void BatchSegmentTranscriber::liveSegment(const FinishedSegment &segment, std::optional<double> openSince)
{
    if (m_liveLost) {
        transcribe(segment);
        return;
    }
    m_liveOpenSince = openSince;
    m_held.append(segment);
    if (!m_outage) {
        holdOnlyLatestWhileHeard();
    } else if (m_outage->heardFrom) {
        settleOutage();
    } else if (segment.startTime + segment.duration - m_outage->at >= reconnectGrace) {
        // Away for long already: a reconnection would not hold this segment's audio back either.
        takeWhileAway();
    }
}

void BatchSegmentTranscriber::holdOnlyLatestWhileHeard()
{
    // While the service hears everything only the latest is held, and those holding an utterance
    // whose text has yet to come: an utterance in flight when a connection drops may have begun
    // in them.
    for (qsizetype i = m_held.size() - 2; i >= 0; --i) {
        const FinishedSegment &held = m_held.at(i);
        if (!m_liveOpenSince || held.startTime + held.duration <= *m_liveOpenSince)
            QFile::remove(m_held.takeAt(i).path);
    }
}

void BatchSegmentTranscriber::liveInterrupted(double now, double partialSince, const QString &partial,
                                              std::optional<double> openSince, std::optional<double> silentSince)
{
    // Still away: the same loss.
    if (m_outage && !m_outage->heardFrom)
        return;
    const bool hearing = !partial.trimmed().isEmpty();
    // Audio went out that the service never answered: its text is owed, whatever it showed.
    const bool unanswered = silentSince && *silentSince < now;
    if (unanswered)
        openSince = earlierOf(openSince, silentSince);
    // The utterance the service was hearing is lost with the connection, and so is the text of
    // those it had yet to give.
    double from = hearing ? std::min(partialSince, now) : now;
    if (openSince)
        from = std::min(from, *openSince);
    const bool owed = unanswered || (openSince && (!hearing || *openSince < partialSince));
    if (m_outage) {
        // Lost again before the session confirmed since had worked: it took what it was sent
        // with it.
        m_outage->from = std::min(m_outage->from, from);
        m_outage->at = now;
        m_outage->partial.clear();
        m_outage->heardFrom.reset();
        m_outage->working = false;
    } else {
        m_outage =
            LiveOutage{.from = from, .at = now, .partial = owed ? QString() : partial, .partialSince = partialSince};
    }
    // Unless the words cut off stand for it, what went with the connection is missed for sure.
    if (m_outage->partial.trimmed().isEmpty())
        takeHeld(m_outage->at);
}

void BatchSegmentTranscriber::liveChunkSent(double now)
{
    if (m_outage && !m_outage->heardFrom && now - m_outage->at >= reconnectGrace && !m_held.isEmpty())
        takeWhileAway();
}

bool BatchSegmentTranscriber::takeHeld(double until, std::optional<double> heardLiveFrom)
{
    // Without an outage on record, none of the held audio was heard already.
    const double heardUntil = m_outage ? m_outage->from : 0;
    bool reached = false;
    QList<FinishedSegment> later;
    for (const FinishedSegment &held : std::exchange(m_held, {})) {
        const double end = held.startTime + held.duration;
        reached = reached || end >= until;
        if (end <= heardUntil)
            QFile::remove(held.path);
        else if (held.startTime < until)
            run(held, heardLiveFrom);
        else
            later.append(held);
    }
    m_held = later;
    return reached;
}

void BatchSegmentTranscriber::takeWhileAway()
{
    double taken = m_outage->from;
    for (const FinishedSegment &held : std::as_const(m_held))
        taken = std::max(taken, held.startTime + held.duration);
    if (taken <= m_outage->from) {
        dropHeld();
        return;
    }
    Log::info(tag + u"The live service has been away since "_s + oneDecimal(m_outage->at) +
              u"s; what it missed until "_s + oneDecimal(taken) + u"s is transcribed in batches"_s);
    takeHeld(taken);
    // A session confirmed later hears only what comes after them.
    m_outage->from = taken;
    m_outage->partial.clear();
    Q_EMIT liveQueueTaken(taken);
}

std::optional<TranscriptSegment> BatchSegmentTranscriber::liveReconfirmed(double heardFrom)
{
    if (!m_outage || m_outage->heardFrom)
        return std::nullopt;
    m_outage->heardFrom = heardFrom;
    std::optional<TranscriptSegment> cutOff;
    const QString partial = std::exchange(m_outage->partial, QString()).trimmed();
    const double since = std::min(m_outage->partialSince, m_outage->at);
    if (!partial.isEmpty() && m_outage->at > since) {
        // The words cut off stand for their audio.
        cutOff = TranscriptSegment(since, m_outage->at, partial, std::nullopt,
                                   LLMStructurer::detectLanguageFromText(partial), std::nullopt);
        m_outage->from = std::max(m_outage->from, m_outage->at);
    }
    settleOutage();
    return cutOff;
}

void BatchSegmentTranscriber::liveRecovered()
{
    if (!m_outage || !m_outage->heardFrom)
        return;
    m_outage->working = true;
    settleOutage();
}

void BatchSegmentTranscriber::settleOutage()
{
    const double heardFrom = *m_outage->heardFrom;
    // More than the session's queue held was sent meanwhile, or a batch took its audio: what
    // lies between goes to transcription, as its segments end.
    if (m_outage->from < heardFrom) {
        if (!takeHeld(heardFrom, heardFrom))
            return;
        m_outage->from = heardFrom;
    }
    // Until the session works, what it heard is held as well.
    if (!m_outage->working)
        return;
    m_outage.reset();
    holdOnlyLatestWhileHeard();
}

bool BatchSegmentTranscriber::liveOwes() const
{
    return m_outage && (!m_outage->heardFrom || m_outage->from < *m_outage->heardFrom);
}

void BatchSegmentTranscriber::liveLost()
{
    m_liveLost = true;
    takeHeld(std::numeric_limits<double>::infinity());
    m_outage.reset();
}

void BatchSegmentTranscriber::liveMissedSince(double from)
{
    m_outage = LiveOutage{.from = from, .at = from};
    liveLost();
}

void BatchSegmentTranscriber::dropHeld()
{
    for (const FinishedSegment &held : std::exchange(m_held, {}))
        QFile::remove(held.path);
}

QCoro::Task<void> BatchSegmentTranscriber::run(FinishedSegment segment, std::optional<double> heardLiveFrom)
{
    const QPointer<BatchSegmentTranscriber> self(this);
    const quint64 meeting = m_meeting;
    setPending(m_pending + 1);
    const auto onRetry = [self, meeting, file = segment.path](const QString &message) {
        if (self && meeting == self->m_meeting)
            Q_EMIT self->retrying(file, message);
    };
    Job job{segment.path,
            segment.startTime,
            segment.duration,
            KeychainService::loadOpenAIKey(),
            m_meetingDirectory,
            !m_speakersRefused,
            ModeManager::shared().currentLanguage(),
            Settings::get(SettingsKeys::meetingPromptHint)};
    // Called apart from the co_await: GCC 12 destroys a temporary made inside a co_await
    // expression twice.
    QCoro::Task<Outcome> transcription = transcribe(std::move(job), onRetry);
    Outcome outcome = co_await std::move(transcription);
    if (!self)
        co_return;
    if (meeting != m_meeting) {
        Log::info(tag + u"Dropped a segment transcription of an earlier meeting"_s);
        MeetingAudioFiles::removeWorkFolderIfEmpty(QFileInfo(segment.path).absolutePath());
        co_return;
    }
    if (outcome.speakersRefused && !std::exchange(m_speakersRefused, true))
        Q_EMIT speakersUnavailable(u"OpenAI no longer offers speaker labels (the model \u201C"_s +
                                   SpeechModels::diarization() +
                                   u"\u201D was not found): this meeting is transcribed without them."_s);
    // Words mostly said after that are the live service's.
    if (heardLiveFrom)
        outcome.segments.removeIf([from = *heardLiveFrom](const TranscriptSegment &part) {
            return part.startTime >= from || part.endTime - from > (part.endTime - part.startTime) / 2;
        });
    if (!outcome.segments.isEmpty())
        Q_EMIT transcribed(outcome.segments);
    if (outcome.gap)
        Q_EMIT notTranscribed(*outcome.gap, notTranscribedMessage(*outcome.gap));
    Q_EMIT finished(segment.path);
    // Last, so that a meeting waiting for it sees its segments.
    setPending(m_pending - 1);
}

void BatchSegmentTranscriber::setPending(int count)
{
    m_pending = count;
    Q_EMIT pendingChanged(count);
}

QCoro::Task<BatchSegmentTranscriber::Outcome>
BatchSegmentTranscriber::transcribe(Job job, std::function<void(const QString &message)> onRetry)
{
    const double endTime = job.startTime + job.duration;
    Outcome outcome;
    if (!job.apiKey) {
        Log::error(tag + u"No OpenAI key for diarized transcription"_s);
        outcome.failure = u"no OpenAI API key is configured"_s;
        outcome.gap = keepAudioOf(job.file, job.meetingDirectory, job.startTime, endTime, outcome.failure);
        co_return outcome;
    }

    const Wait wait = m_wait;
    // Not this object: it may be gone before the requests are.
    const QPointer<ServiceReachability> reachability(&m_reachability);
    std::optional<QList<TranscriptionService::DiarizedSegment>> parts;
    bool withSpeakers = job.withSpeakers;
    for (size_t attempt = 0;;) {
        // Nothing answered at all when last asked: asked again first, no request waits out its
        // time-out in vain.
        if (reachability && reachability->isGone()) {
            QCoro::Task<bool> asking = reachability->speechServiceAnswers();
            if (!co_await std::move(asking)) {
                outcome.failure = NetworkError::offline().errorDescription();
                Log::error(tag + u"Diarized transcription failed: "_s + outcome.failure);
                outcome.gap = keepAudioOf(job.file, job.meetingDirectory, job.startTime, endTime, outcome.failure);
                co_return outcome;
            }
        }
        std::exception_ptr failure;
        const auto over = std::make_shared<bool>(false);
        if (reachability)
            reachability->watch([over] { return *over; });
        try {
            QCoro::Task<QList<TranscriptionService::DiarizedSegment>> request =
                requestParts(job, withSpeakers, reachability ? reachability->abort() : nullptr);
            parts = co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        *over = true;
        if (!failure)
            break;
        outcome.failure = UserFacingError::describe(failure);
        Log::error(tag + u"Diarized transcription failed: "_s + outcome.failure);
        // No successor labels speakers: the same audio goes to the transcription model.
        if (withSpeakers && refusesSpeakerLabels(failure)) {
            withSpeakers = false;
            outcome.speakersRefused = true;
            Log::info(tag + u"Speaker labels are no longer served; transcribing without them"_s);
            continue;
        }
        // Where nothing answers at all, another try would get no further.
        const bool gone = reachability && reachability->isGone();
        if (attempt >= retryWaits.size() || !worthRetrying(failure) || gone) {
            outcome.gap = keepAudioOf(job.file, job.meetingDirectory, job.startTime, endTime, outcome.failure);
            co_return outcome;
        }
        const std::chrono::milliseconds pause = retryWaits[attempt++];
        const QString again = QString::number(pause.count() / 1000.0);
        Log::info(tag + u"Trying the segment at "_s + oneDecimal(job.startTime) + u"s again in "_s + again + u" s"_s);
        if (onRetry)
            onRetry(u"Transcription failed: "_s + outcome.failure + u" — trying "_s +
                    MeetingAudioFiles::clockText(job.startTime) + u"–"_s + MeetingAudioFiles::clockText(endTime) +
                    u" again in "_s + again + u" s"_s);
        co_await wait(pause);
    }

    if (job.removeWhenTranscribed)
        QFile::remove(job.file);
    for (const TranscriptionService::DiarizedSegment &part : std::as_const(*parts)) {
        const QString text = part.text.trimmed();
        if (text.isEmpty())
            continue;
        if (!withSpeakers) {
            outcome.segments.append(TranscriptSegment(part.start + job.startTime, part.end + job.startTime, text,
                                                      std::nullopt, LLMStructurer::detectLanguageFromText(text),
                                                      std::nullopt));
            Log::info(tag + u"Segment without speakers: "_s + oneDecimal(job.startTime) + u"s, "_s +
                      Graphemes::left(text, 50) + u"..."_s);
            continue;
        }
        TranscriptSegment segment(part.start + job.startTime, part.end + job.startTime, text, std::nullopt, u"en"_s,
                                  part.speaker);
        Log::info(tag + u"Diarized segment ["_s + part.speaker + u"]: "_s + oneDecimal(segment.startTime) + u"s, "_s +
                  Graphemes::left(text, 50) + u"..."_s);
        outcome.segments.append(std::move(segment));
    }
    co_return outcome;
}

QCoro::Task<QList<TranscriptionService::DiarizedSegment>>
BatchSegmentTranscriber::requestParts(Job job, bool withSpeakers, const RequestAbort *abort)
{
    if (withSpeakers)
        co_return co_await TranscriptionService::transcribeWithDiarization(job.file, *job.apiKey, abort);
    // The whole segment is one part without a speaker.
    const QString text =
        co_await TranscriptionService::transcribe(job.file, *job.apiKey, job.language, job.prompt, abort);
    co_return QList<TranscriptionService::DiarizedSegment>{{QString(), text, 0, job.duration}};
}

QCoro::Task<BatchSegmentTranscriber::Outcome>
BatchSegmentTranscriber::transcribeAgain(TranscriptSegment gap, QString file, QString meetingDirectory,
                                         std::function<void(const QString &message)> onRetry)
{
    Job job{.file = std::move(file),
            .startTime = gap.startTime,
            .duration = gap.endTime - gap.startTime,
            .apiKey = KeychainService::loadOpenAIKey(),
            .meetingDirectory = meetingDirectory,
            .language = ModeManager::shared().currentLanguage(),
            .prompt = Settings::get(SettingsKeys::meetingPromptHint),
            .removeWhenTranscribed = false};
    QCoro::Task<Outcome> transcription = transcribe(std::move(job), std::move(onRetry));
    co_return co_await std::move(transcription);
}
