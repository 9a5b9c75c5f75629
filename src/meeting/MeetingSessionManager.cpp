#include "meeting/MeetingSessionManager.h"

#include "foundation/FileLogger.h"
#include "foundation/UserFacingError.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingTranscriptStore.h"
#include "services/KeychainService.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString tag = u"[MeetingSessionManager] "_s;

QString describeSource(const AudioSource &source)
{
    if (source.isMicrophone())
        return u"microphone"_s;
    if (const std::optional<QString> id = source.bundleID())
        return u"systemAudio(application id: "_s + *id + u")"_s;
    return u"systemAudio(all applications)"_s;
}

QString oneDecimal(double seconds)
{
    return QString::asprintf("%.1f", seconds);
}

bool isRunning(MeetingState state)
{
    return state == MeetingState::recording || state == MeetingState::paused;
}

} // namespace

MeetingSessionManager::MeetingSessionManager(QObject *parent)
    : MeetingSessionManager(std::make_unique<StreamingAudioRecorder>(), parent)
{
}

MeetingSessionManager::MeetingSessionManager(std::unique_ptr<StreamingAudioRecorder> recorder, QObject *parent)
    : QObject(parent), m_audioRecorder(std::move(recorder)),
      m_live(*m_audioRecorder, m_batch,
             [this] { return isRunning(m_state) && m_transcriptionMode == TranscriptionMode::realtime; }),
      m_kept(m_batch)
{
    connect(&m_batch, &BatchSegmentTranscriber::transcribed, this, &MeetingSessionManager::storeTranscribed);
    connect(&m_batch, &BatchSegmentTranscriber::notTranscribed, this, &MeetingSessionManager::storeGap);
    connect(&m_batch, &BatchSegmentTranscriber::speakersUnavailable, this, &MeetingSessionManager::setInformation);
    connect(&m_batch, &BatchSegmentTranscriber::pendingChanged, this,
            &MeetingSessionManager::pendingTranscriptionsChanged);
    connect(&m_batch, &BatchSegmentTranscriber::retrying, this, &MeetingSessionManager::showRetryNotice);
    connect(&m_batch, &BatchSegmentTranscriber::finished, this, &MeetingSessionManager::retryNoticeDone);
    connect(&m_live, &LiveTranscriptionSession::providerChanged, this, &MeetingSessionManager::realtimeProviderChanged);
    connect(&m_live, &LiveTranscriptionSession::currentTextChanged, this,
            &MeetingSessionManager::setCurrentStreamingText);
    connect(&m_live, &LiveTranscriptionSession::transcribed, this, &MeetingSessionManager::storeSegment);
    connect(&m_live, &LiveTranscriptionSession::failed, this, &MeetingSessionManager::setErrorMessage);
    connect(&m_live, &LiveTranscriptionSession::switchingToBatch, this,
            [this] { setTranscriptionMode(TranscriptionMode::batch); });
    connect(&m_live, &LiveTranscriptionSession::lost, this, [this](const QString &message) {
        // A service that refused the session said why just before: that stays on the page.
        const QString reason = LiveTranscriptionSession::isServiceError(m_notice) ? *m_notice + u"\n"_s : QString();
        setErrorMessage(reason + message);
    });
    connect(&m_live, &LiveTranscriptionSession::stoppedAnswering, this, &MeetingSessionManager::setErrorMessage);
    connect(&m_live, &LiveTranscriptionSession::silenceOver, this, [this] {
        // Whatever was said since is newer and stays.
        if (LiveTranscriptionSession::isSilenceNotice(m_notice))
            setErrorMessage(std::nullopt);
    });
    connect(&m_kept, &KeptAudio::changed, this, &MeetingSessionManager::setSegments);
    connect(&m_kept, &KeptAudio::retrying, this, &MeetingSessionManager::showRetryNotice);
    connect(&m_kept, &KeptAudio::finished, this, &MeetingSessionManager::retryNoticeDone);
    connect(&m_kept, &KeptAudio::notTranscribed, this, &MeetingSessionManager::setErrorMessage);
    connect(&m_minutes, &MeetingMinutes::summaryMade, this, &MeetingSessionManager::setSummary);
    connect(&m_minutes, &MeetingMinutes::directoryRenamed, this, &MeetingSessionManager::setMeetingDirectory);
    connect(&m_minutes, &MeetingMinutes::failed, this, &MeetingSessionManager::setErrorMessage);
    // Without a message the meeting would end with a transcript that silently stops.
    connect(m_audioRecorder.get(), &StreamingAudioRecorder::captureFailed, this,
            &MeetingSessionManager::setErrorMessage);
    connect(m_audioRecorder.get(), &StreamingAudioRecorder::captureNotice, this,
            &MeetingSessionManager::setErrorMessage);
}

MeetingSessionManager::~MeetingSessionManager()
{
    m_audioRecorder->setOnSegmentReady(nullptr);
    m_audioRecorder->setOnAudioBuffer(nullptr);
}

void MeetingSessionManager::setAudioSource(const AudioSource &source)
{
    m_audioSource = source;
    Q_EMIT audioSourceChanged();
}

void MeetingSessionManager::setTranscriptionMode(TranscriptionMode mode)
{
    m_transcriptionMode = mode;
    Q_EMIT transcriptionModeChanged(mode);
}

QCoro::Task<void> MeetingSessionManager::startMeeting()
{
    if (m_state != MeetingState::idle || m_starting)
        co_return;

    // The keys first, so that a start refused for one leaves no folder behind.
    const bool live = m_transcriptionMode == TranscriptionMode::realtime;
    std::optional<QString> liveKey;
    if (!live) {
        if (!KeychainService::loadOpenAIKey()) {
            setErrorMessage(u"OpenAI API key not configured. Required for batch transcription."_s);
            Log::error(tag + u"No OpenAI key found for Whisper"_s);
            co_return;
        }
    } else if (!(liveKey = m_live.key())) {
        co_return;
    }

    const QDateTime now = QDateTime::currentDateTime();
    QString directory;
    try {
        directory = MeetingTranscriptStore::createMeetingDirectory(now);
    } catch (const std::exception &error) {
        const QString description = UserFacingError::describe(error);
        setErrorMessage(description);
        Log::error(tag + u"Failed to start meeting: "_s + description);
        co_return;
    }

    // Until the recording runs or the start failed, a second press must not start again.
    setStarting(true);
    const quint64 meeting = takeMeeting(directory, now, {}, std::nullopt);
    m_workFolder = MeetingAudioFiles::workFolder(directory);
    if (!MeetingAudioFiles::createWorkFolder(m_workFolder)) {
        Log::error(tag + u"Could not make "_s + m_workFolder + u"; the recording is kept in the temporary folder"_s);
        m_workFolder.clear();
    }
    m_audioRecorder->setSegmentFolder(m_workFolder);

    m_audioRecorder->configureSegmentDuration(live ? m_segmentBases.live : m_segmentBases.batch);
    if (live) {
        m_live.start(*liveKey, m_segmentBases.batch);
    } else {
        m_batch.transcribeSegmentsOf(*m_audioRecorder);
    }

    const AudioSource source = m_audioSource;
    const QPointer<MeetingSessionManager> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> recording = m_audioRecorder->startRecording(source);
        co_await std::move(recording);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (meeting != m_meeting) {
        // Reset while it started: this recording belongs to no meeting.
        m_audioRecorder->stopRecording();
        setStarting(false);
        co_return;
    }
    if (failure) {
        const QString description = UserFacingError::describe(failure);
        setErrorMessage(description);
        Log::error(tag + u"Failed to start meeting: "_s + description);
        // Nothing records, so nothing would ever close the live session it opened.
        m_live.retire();
        // Nothing was recorded into them.
        MeetingAudioFiles::removeWorkFolderIfEmpty(m_workFolder);
        if (QDir().rmdir(directory))
            setMeetingDirectory(std::nullopt);
        setStarting(false);
        co_return;
    }
    setState(MeetingState::recording);
    setStarting(false);
    Log::info(tag + u"Meeting started, source: "_s + describeSource(source) + u", mode: "_s +
              TranscriptionModes::rawValue(m_transcriptionMode));
}

void MeetingSessionManager::pauseMeeting()
{
    if (m_state != MeetingState::recording)
        return;
    m_audioRecorder->pauseRecording();
    setState(MeetingState::paused);
    Log::info(tag + u"Meeting paused"_s);
}

void MeetingSessionManager::resumeMeeting()
{
    if (m_state != MeetingState::paused)
        return;
    m_audioRecorder->resumeRecording();
    setState(MeetingState::recording);
    Log::info(tag + u"Meeting resumed"_s);
}

QCoro::Task<void> MeetingSessionManager::endMeeting()
{
    if (!isRunning(m_state))
        co_return;

    const quint64 meeting = m_meeting;
    const QPointer<MeetingSessionManager> self(this);
    const double duration = m_audioRecorder->elapsedTime();
    m_duration = duration;
    // In batch mode this hands the last, shorter segment on; its transcription starts now.
    m_audioRecorder->stopRecording();
    setCurrentStreamingText(QString());
    setState(MeetingState::summarizing);
    Log::info(tag + u"Meeting ended, duration: "_s + oneDecimal(duration) + u"s, segments: "_s +
              QString::number(m_segments.size()));
    // A live service gives the text of the last utterance first.
    QCoro::Task<void> live = m_live.end(duration);
    co_await std::move(live);
    if (!self || meeting != m_meeting)
        co_return;

    // The minutes cover the whole meeting: the segments still being transcribed come first.
    // Each request ends by its own deadline.
    if (m_batch.pending() > 0)
        Log::info(tag + u"Waiting for "_s + QString::number(m_batch.pending()) + u" segment transcriptions"_s);
    // Looked at every tenth of a second: QCoro's signal awaiter is called once for each emission
    // queued before it ran, after its wait ended too, and two transcriptions ending together
    // crashed the end of the meeting.
    while (self && meeting == m_meeting && m_batch.pending() > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    if (!self || meeting != m_meeting)
        co_return;
    MeetingAudioFiles::removeWorkFolderIfEmpty(m_workFolder);
    if (m_transcriptBehind)
        saveTranscript(nullptr);

    if (std::all_of(m_segments.cbegin(), m_segments.cend(),
                    [](const TranscriptSegment &segment) { return segment.gap; })) {
        setState(MeetingState::completed);
        if (m_segments.isEmpty())
            Log::info(tag + u"No segments recorded, skipping summarization"_s);
        else
            Log::info(tag + u"Nothing was transcribed: "_s + QString::number(m_segments.size()) +
                      u" recording(s) failed, the audio of "_s + QString::number(keptGaps()) +
                      u" is kept with the meeting in "_s + m_meetingDirectory.value_or(QString()) +
                      u"; skipping summarization"_s);
        co_return;
    }
    QCoro::Task<void> minutes = m_minutes.write({m_segments, duration, m_meetingStartDate, m_meetingDirectory});
    co_await std::move(minutes);
    if (!self || meeting != m_meeting)
        co_return;
    setState(MeetingState::completed);
}

void MeetingSessionManager::resetForNewMeeting()
{
    // A recording left running here could never be stopped: no view offers to end an idle
    // meeting. Its last segment goes nowhere.
    m_audioRecorder->setOnSegmentReady(nullptr);
    m_audioRecorder->setOnAudioBuffer(nullptr);
    m_audioRecorder->stopRecording();
    m_live.retire();
    MeetingAudioFiles::removeWorkFolderIfEmpty(m_workFolder);
    setTranscribingAgain(false);
    setState(MeetingState::idle);
    takeMeeting(std::nullopt, std::nullopt, {}, std::nullopt);
    setAudioSource(AudioSource::microphone());
    setTranscriptionMode(TranscriptionMode::batch);
    Log::info(tag + u"Reset for new meeting"_s);
}

quint64 MeetingSessionManager::takeMeeting(const std::optional<QString> &directory,
                                           const std::optional<QDateTime> &startDate,
                                           const QList<TranscriptSegment> &segments,
                                           const std::optional<MeetingSummary> &summary)
{
    // Whatever is still running belongs to the meeting before.
    ++m_meeting;
    m_minutes.drop();
    m_kept.drop();
    m_batch.begin(directory.value_or(QString()));
    m_live.begin();
    m_transcriptBehind = false;
    m_transcriptFailure.reset();
    m_retryNotices.clear();
    setMeetingDirectory(directory);
    setMeetingStartDate(startDate);
    setSegments(segments);
    setSummary(summary);
    setErrorMessage(std::nullopt);
    setInformation(std::nullopt);
    setCurrentStreamingText(QString());
    return m_meeting;
}

QCoro::Task<bool> MeetingSessionManager::finishMeeting(std::chrono::milliseconds limit)
{
    const QPointer<MeetingSessionManager> self(this);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (isRunning(m_state))
        endMeeting();
    while (self && m_state == MeetingState::summarizing) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0)
            break;
        // Looked at, for the same reason as the wait in endMeeting().
        co_await QCoro::sleepFor(std::min(remaining, std::chrono::milliseconds(100)));
    }
    co_return !self || (!isRunning(m_state) && m_state != MeetingState::summarizing);
}

void MeetingSessionManager::setRealtimeProviderFactory(RealtimeProviderFactory factory)
{
    m_live.setProviderFactory(std::move(factory));
}

void MeetingSessionManager::setRetryWait(BatchSegmentTranscriber::Wait wait)
{
    m_batch.setWait(std::move(wait));
}

void MeetingSessionManager::setSegmentBases(double batch, double live)
{
    m_segmentBases = {batch, live};
}

void MeetingSessionManager::setReachabilityTimes(ServiceReachability::Times times)
{
    m_reachability.setTimes(times);
}

void MeetingSessionManager::storeTranscribed(const QList<TranscriptSegment> &segments)
{
    // Whichever of a live text and batch words of the same speech came first stays.
    for (const TranscriptSegment &segment : segments) {
        if (m_live.wroteDown(segment))
            continue;
        m_live.batchWrote(segment);
        storeSegment(segment);
    }
}

void MeetingSessionManager::setStarting(bool starting)
{
    m_starting = starting;
    Q_EMIT isStartingChanged(starting);
}

void MeetingSessionManager::storeSegment(const TranscriptSegment &segment)
{
    appendSegment(segment);
    saveTranscript(&segment);
}

void MeetingSessionManager::saveTranscript(const TranscriptSegment *appended)
{
    if (!m_meetingDirectory)
        return;
    try {
        if (m_transcriptBehind || !appended)
            MeetingTranscriptStore::saveTranscript(m_segments, *m_meetingDirectory);
        else
            MeetingTranscriptStore::appendSegment(*appended, *m_meetingDirectory);
        if (std::exchange(m_transcriptBehind, false)) {
            Log::info(tag + u"The transcript file holds the whole transcript again"_s);
            m_transcriptFailure.reset();
            publishMessage();
        }
    } catch (const std::exception &error) {
        // The segments stay in the list and in the minutes; the next write tries the whole file.
        if (!std::exchange(m_transcriptBehind, true)) {
            const QString description = UserFacingError::describe(error);
            Log::error(tag + u"Could not save the transcript: "_s + description);
            // Stays on the page, before whatever comes next, until the file has caught up.
            m_transcriptFailure = u"The transcript could not be saved: "_s + description;
            publishMessage();
        }
    }
}

void MeetingSessionManager::storeGap(const TranscriptSegment &gap, const QString &message)
{
    storeSegment(gap);
    setErrorMessage(message);
}

void MeetingSessionManager::showRetryNotice(const QString &file, const QString &message)
{
    m_retryNotices.removeIf([&file](const auto &notice) { return notice.first == file; });
    m_retryNotices.append({file, message});
    setErrorMessage(message);
}

void MeetingSessionManager::retryNoticeDone(const QString &file)
{
    const auto notice = std::find_if(m_retryNotices.cbegin(), m_retryNotices.cend(),
                                     [&file](const auto &each) { return each.first == file; });
    if (notice == m_retryNotices.cend())
        return;
    const QString message = notice->second;
    m_retryNotices.erase(notice);
    // Whatever was said since (a gap, another wait) is newer and stays.
    if (m_notice == message)
        setErrorMessage(m_retryNotices.isEmpty() ? std::nullopt : std::optional(m_retryNotices.last().second));
}

int MeetingSessionManager::keptGaps() const
{
    return m_meetingDirectory ? int(KeptAudio::gaps(m_segments, *m_meetingDirectory).size()) : 0;
}

QCoro::Task<void> MeetingSessionManager::transcribeAgain()
{
    if (m_state != MeetingState::completed || m_transcribingAgain || keptGaps() == 0)
        co_return;
    const quint64 meeting = m_meeting;
    const QPointer<MeetingSessionManager> self(this);
    setTranscribingAgain(true);
    // The messages of the first try are answered now.
    setErrorMessage(std::nullopt);
    QCoro::Task<int> sending =
        m_kept.transcribe(m_segments, *m_meetingDirectory, [this](const QList<TranscriptSegment> &) {
            saveTranscript(nullptr);
            return !m_transcriptBehind;
        });
    const int transcribed = co_await std::move(sending);
    if (!self || meeting != m_meeting)
        co_return;
    if (transcribed > 0) {
        QCoro::Task<void> minutes =
            m_minutes.write({m_segments, m_duration, m_meetingStartDate, m_meetingDirectory, /*remade*/ true});
        co_await std::move(minutes);
        if (!self || meeting != m_meeting)
            co_return;
    }
    setTranscribingAgain(false);
}

QCoro::Task<void> MeetingSessionManager::transcribeKeptAudio(QString directory)
{
    if (m_state != MeetingState::idle || m_starting)
        co_return;
    KeptAudio::Opened opened;
    try {
        opened = KeptAudio::open(directory);
    } catch (const std::exception &error) {
        const QString description = UserFacingError::describe(error);
        Log::error(tag + u"Could not read the transcript of "_s + directory + u": "_s + description);
        setErrorMessage(u"The transcript of that meeting could not be read: "_s + description);
        co_return;
    }
    const qsizetype kept = KeptAudio::gaps(opened.segments, directory).size();
    if (kept == 0)
        co_return;

    // That meeting is the one that ended last now.
    takeMeeting(directory, opened.startDate, opened.segments, opened.summary);
    m_duration = opened.duration;
    Log::info(tag + u"Opened "_s + directory + u", which keeps the audio of "_s + QString::number(kept) +
              u" recording(s) that were not transcribed"_s);
    setState(MeetingState::completed);
    QCoro::Task<void> again = transcribeAgain();
    co_await std::move(again);
}

void MeetingSessionManager::setTranscribingAgain(bool running)
{
    m_transcribingAgain = running;
    Q_EMIT isTranscribingAgainChanged(running);
}

void MeetingSessionManager::setState(MeetingState state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

void MeetingSessionManager::setSegments(QList<TranscriptSegment> segments)
{
    m_segments = std::move(segments);
    Q_EMIT segmentsChanged();
}

void MeetingSessionManager::appendSegment(const TranscriptSegment &segment)
{
    // Text of a stretch the live service missed may come after later live text.
    if (TranscriptSegment::insertInTimeOrder(m_segments, segment) == m_segments.size() - 1)
        Q_EMIT segmentAppended(segment);
    else
        Q_EMIT segmentsChanged();
}

void MeetingSessionManager::setSummary(std::optional<MeetingSummary> summary)
{
    m_summary = std::move(summary);
    Q_EMIT summaryChanged();
}

void MeetingSessionManager::setErrorMessage(std::optional<QString> message)
{
    m_notice = std::move(message);
    publishMessage();
}

void MeetingSessionManager::setInformation(std::optional<QString> information)
{
    m_information = std::move(information);
    Q_EMIT informationChanged();
}

void MeetingSessionManager::publishMessage()
{
    if (m_transcriptFailure && m_notice && *m_notice != *m_transcriptFailure)
        m_errorMessage = *m_transcriptFailure + u"\n"_s + *m_notice;
    else
        m_errorMessage = m_transcriptFailure ? m_transcriptFailure : m_notice;
    Q_EMIT errorMessageChanged();
}

void MeetingSessionManager::setCurrentStreamingText(const QString &text)
{
    m_currentStreamingText = text;
    Q_EMIT currentStreamingTextChanged(text);
}

void MeetingSessionManager::setMeetingDirectory(std::optional<QString> directory)
{
    m_meetingDirectory = std::move(directory);
    Q_EMIT meetingDirectoryChanged();
}

void MeetingSessionManager::setMeetingStartDate(std::optional<QDateTime> date)
{
    m_meetingStartDate = std::move(date);
    Q_EMIT meetingStartDateChanged();
}
