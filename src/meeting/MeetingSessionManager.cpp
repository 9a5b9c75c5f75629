#include "meeting/MeetingSessionManager.h"

#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/Settings.h"
#include "foundation/UserFacingError.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingSummarizer.h"
#include "meeting/MeetingTranscriptStore.h"
#include "models/ProviderType.h"
#include "polish/LLMStructurer.h"
#include "polish/ModeManager.h"
#include "services/KeychainService.h"
#include "speech/live/AssemblyAIRealtimeProvider.h"
#include "speech/live/OpenAIRealtimeProvider.h"
#include "speech/live/WebSocketRealtimeProvider.h"

#include <QCoroTimer>
#include <QDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString tag = u"[MeetingSessionManager] "_s;
const QString serviceErrorPrefix = u"Realtime API error: "_s;

QString describeSource(const AudioSource &source)
{
    if (source.isMicrophone())
        return u"microphone"_s;
    if (const std::optional<QString> id = source.bundleID())
        return u"systemAudio(bundleID: "_s + *id + u")"_s;
    return u"systemAudio(all applications)"_s;
}

QString oneDecimal(double seconds)
{
    return QString::asprintf("%.1f", seconds);
}

std::unique_ptr<RealtimeTranscriptionProvider> makeProvider(RealtimeTranscriptionProviderType type)
{
    if (type == RealtimeTranscriptionProviderType::assemblyai)
        return std::make_unique<AssemblyAIRealtimeProvider>();
    return std::make_unique<OpenAIRealtimeProvider>();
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
    : QObject(parent), m_audioRecorder(std::move(recorder))
{
    connect(&m_batch, &BatchSegmentTranscriber::transcribed, this, &MeetingSessionManager::storeTranscribed);
    connect(&m_batch, &BatchSegmentTranscriber::notTranscribed, this, &MeetingSessionManager::storeGap);
    connect(&m_batch, &BatchSegmentTranscriber::pendingChanged, this,
            &MeetingSessionManager::pendingTranscriptionsChanged);
    connect(&m_batch, &BatchSegmentTranscriber::retrying, this, [this](const QString &message) {
        m_retryNotice = message;
        setErrorMessage(message);
    });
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
    for (const QMetaObject::Connection &connection : std::as_const(m_liveConnections))
        disconnect(connection);
    if (m_realtimeProvider)
        m_realtimeProvider->disconnect();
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
    } else if (!(liveKey = realtimeKey())) {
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
    const quint64 meeting = ++m_meeting;
    m_batch.begin(directory);
    setMeetingDirectory(directory);
    setMeetingStartDate(now);
    setSegments({});
    setSummary(std::nullopt);
    setErrorMessage(std::nullopt);
    setCurrentStreamingText(QString());
    m_transcriptBehind = false;
    m_liveCoveredUntil = 0;
    m_workFolder = MeetingAudioFiles::workFolder(directory);
    if (!MeetingAudioFiles::createWorkFolder(m_workFolder)) {
        Log::error(tag + u"Could not make "_s + m_workFolder + u"; the recording is kept in the temporary folder"_s);
        m_workFolder.clear();
    }
    m_audioRecorder->setSegmentFolder(m_workFolder);

    m_audioRecorder->configureSegmentDuration(live ? m_segmentBases.live : m_segmentBases.batch);
    if (live) {
        setupRealtimeProvider();
        setupRealtimeTranscription(*liveKey);
    } else {
        setupBatchTranscription();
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
        retireRealtimeProvider();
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
    m_endedDuration = duration;
    // In batch mode this hands the last, shorter segment on; its transcription starts now.
    m_audioRecorder->stopRecording();
    // What a live service was still missing is transcribed in batches or kept.
    if (m_batch.isLiveInterrupted())
        m_batch.liveLost();
    m_batch.dropHeld();
    if (m_realtimeProvider)
        m_realtimeProvider->disconnect();
    setCurrentStreamingText(QString());
    setState(MeetingState::summarizing);
    Log::info(tag + u"Meeting ended, duration: "_s + oneDecimal(duration) + u"s, segments: "_s +
              QString::number(m_segments.size()));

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

    const QList<TranscriptSegment> transcribed = transcribedSegments();
    if (transcribed.isEmpty()) {
        setState(MeetingState::completed);
        Log::info(tag + u"No segments recorded, skipping summarization"_s);
        co_return;
    }
    const ProviderType providerType = ProviderTypes::current();
    const std::optional<QString> apiKey = KeychainService::loadAPIKey();
    // A local service that needs no key makes minutes without one.
    if (!apiKey && ProviderTypes::requiresAPIKey(providerType)) {
        setSummary(plainSummary(duration));
        setErrorMessage(u"API key not found. Summary generated without AI analysis."_s);
        setState(MeetingState::completed);
        Log::error(tag + u"No API key for summarization"_s);
        co_return;
    }
    const QString model = Settings::stringValue(u"llmModel"_s).value_or(ProviderTypes::defaultModel(providerType));

    std::optional<MeetingSummary> minutes;
    std::exception_ptr failure;
    try {
        minutes = co_await MeetingSummarizer::summarize(transcribed, duration, apiKey, model,
                                                        Settings::stringValue(u"meetingPromptHint"_s));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || meeting != m_meeting)
        co_return;

    bool minutesSaved = false;
    if (minutes) {
        setSummary(minutes);
        try {
            if (m_meetingDirectory) {
                MeetingTranscriptStore::saveSummary(*minutes, *m_meetingDirectory);
                minutesSaved = true;
                setMeetingDirectory(
                    MeetingTranscriptStore::renameMeetingDirectory(*m_meetingDirectory, minutes->title));
                Log::info(tag + u"Summary saved and directory renamed"_s);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        const QString description = UserFacingError::describe(failure);
        Log::error(tag + u"Summarization failed: "_s + description);
        setErrorMessage(u"Summarization failed: "_s + description);
        // Minutes already on disk stay there and on screen when only the renaming failed.
        if (!minutesSaved) {
            const MeetingSummary plain = plainSummary(duration);
            setSummary(plain);
            if (m_meetingDirectory) {
                try {
                    MeetingTranscriptStore::saveSummary(plain, *m_meetingDirectory);
                } catch (const std::exception &) {
                    // Already reported: the message is the first failure's.
                }
            }
        }
    }
    setState(MeetingState::completed);
}

void MeetingSessionManager::resetForNewMeeting()
{
    // Whatever is still running belongs to the meeting before.
    ++m_meeting;
    // A recording left running here could never be stopped: no view offers to end an idle
    // meeting. Its last segment goes nowhere.
    m_audioRecorder->setOnSegmentReady(nullptr);
    m_audioRecorder->setOnAudioBuffer(nullptr);
    m_audioRecorder->stopRecording();
    retireRealtimeProvider();
    m_batch.begin(QString());
    MeetingAudioFiles::removeWorkFolderIfEmpty(m_workFolder);
    setState(MeetingState::idle);
    setSegments({});
    setSummary(std::nullopt);
    setErrorMessage(std::nullopt);
    setAudioSource(AudioSource::microphone());
    setTranscriptionMode(TranscriptionMode::batch);
    setCurrentStreamingText(QString());
    setMeetingDirectory(std::nullopt);
    setMeetingStartDate(std::nullopt);
    Log::info(tag + u"Reset for new meeting"_s);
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
    m_providerFactory = std::move(factory);
}

void MeetingSessionManager::setRetryWait(BatchSegmentTranscriber::Wait wait)
{
    m_batch.setWait(std::move(wait));
}

void MeetingSessionManager::setSegmentBases(double batch, double live)
{
    m_segmentBases = {batch, live};
}

std::optional<QString> MeetingSessionManager::realtimeKey()
{
    const RealtimeTranscriptionProviderType type = RealtimeTranscriptionProviderTypes::current();
    const std::optional<QString> key = RealtimeTranscriptionProviderTypes::loadKey(type);
    if (!key) {
        const QString service = type == RealtimeTranscriptionProviderType::assemblyai ? u"AssemblyAI"_s : u"OpenAI"_s;
        setErrorMessage(service + u" API key not configured. Required for realtime transcription."_s);
        Log::error(tag + u"No "_s + service + u" key for realtime transcription"_s);
    }
    return key;
}

void MeetingSessionManager::setupRealtimeProvider()
{
    const RealtimeTranscriptionProviderType type = RealtimeTranscriptionProviderTypes::current();
    retireRealtimeProvider();
    std::unique_ptr<RealtimeTranscriptionProvider> provider =
        m_providerFactory ? m_providerFactory(type) : makeProvider(type);
    provider->setParent(this);
    setRealtimeProvider(provider.release());
}

void MeetingSessionManager::setupRealtimeTranscription(const QString &apiKey)
{
    RealtimeTranscriptionProvider *provider = m_realtimeProvider;
    if (!provider)
        return;
    const QString language = ModeManager::shared().currentLanguage();
    const quint64 meeting = m_meeting;
    const QPointer<MeetingSessionManager> self(this);
    provider->setOnSegmentCompleted([self, meeting](const QString &text, double startTime) {
        if (!self)
            return;
        QTimer::singleShot(0, self, [self, meeting, text, startTime] {
            self->handleRealtimeSegmentCompleted(meeting, text, startTime);
        });
    });
    provider->setOnError([self](const QString &message) {
        if (self)
            self->setErrorMessage(serviceErrorPrefix + message);
    });
    setCurrentStreamingText(provider->currentText());
    m_liveConnections << connect(provider, &RealtimeTranscriptionProvider::currentTextChanged, this,
                                 &MeetingSessionManager::setCurrentStreamingText);
    m_audioRecorder->setOnAudioBuffer([this](const AudioBuffer &buffer) {
        const std::optional<QByteArray> chunk = StreamingAudioRecorder::float32ToInt16PCM(buffer);
        if (!chunk || !m_realtimeProvider)
            return;
        m_realtimeProvider->sendAudio(*chunk);
        m_batch.liveChunkSent(m_audioRecorder->elapsedTime());
    });
    // The recorder's segments are not transcribed while the service hears everything; they are
    // held while it might not.
    m_audioRecorder->setOnSegmentReady([this](const FinishedSegment &segment) { m_batch.liveSegment(segment); });
    provider->connect(apiKey, language, [self] { return self ? self->m_audioRecorder->elapsedTime() : 0.0; });
    monitorRealtimeConnection();
}

void MeetingSessionManager::setupBatchTranscription()
{
    m_audioRecorder->setOnAudioBuffer(nullptr);
    m_audioRecorder->setOnSegmentReady([this](const FinishedSegment &segment) { m_batch.transcribe(segment); });
}

void MeetingSessionManager::monitorRealtimeConnection()
{
    if (!m_realtimeProvider)
        return;
    const quint64 session = m_liveSession;
    // Values arrive a turn later, the current one included, as the monitor's rules expect.
    auto deliver = [this, session](RealtimeConnectionState connectionState) {
        QMetaObject::invokeMethod(
            this, [this, session, connectionState] { handleConnectionState(session, connectionState); },
            Qt::QueuedConnection);
    };
    deliver(m_realtimeProvider->connectionState());
    m_liveConnections << connect(m_realtimeProvider, &RealtimeTranscriptionProvider::connectionStateChanged, this,
                                 deliver);
}

void MeetingSessionManager::handleConnectionState(quint64 liveSession, RealtimeConnectionState connectionState)
{
    if (liveSession != m_liveSession || !m_realtimeProvider || !isRunning(m_state) ||
        m_transcriptionMode != TranscriptionMode::realtime)
        return;
    if (connectionState == RealtimeConnectionState::connected) {
        if (const std::optional<TranscriptSegment> cutOff = m_batch.liveRecovered())
            storeSegment(*cutOff);
        return;
    }
    m_batch.liveInterrupted(m_audioRecorder->elapsedTime(), m_partialSince, m_currentStreamingText);
    if (connectionState != RealtimeConnectionState::disconnected)
        return;
    // Once per lost service: the disconnect below publishes disconnected again.
    ++m_liveSession;
    m_realtimeProvider->disconnect();
    // A service that refused the session said why just before: that stays on the page.
    const QString reason =
        m_errorMessage && m_errorMessage->startsWith(serviceErrorPrefix) ? *m_errorMessage + u"\n"_s : QString();
    if (KeychainService::loadOpenAIKey()) {
        Log::info(tag + u"Realtime connection lost, falling back to batch mode"_s);
        setTranscriptionMode(TranscriptionMode::batch);
        m_audioRecorder->configureSegmentDuration(m_segmentBases.batch);
        setupBatchTranscription();
        setErrorMessage(reason + u"Realtime connection lost. Switched to batch mode."_s);
    } else {
        Log::error(tag + u"Realtime connection lost but no OpenAI key for batch fallback"_s);
        setErrorMessage(reason +
                        u"Realtime connection lost. No OpenAI key configured for batch transcription fallback."_s);
    }
    // What the service missed is transcribed in batches, or kept when there is no key.
    m_batch.liveLost();
}

void MeetingSessionManager::handleRealtimeSegmentCompleted(quint64 meeting, const QString &text, double startTime)
{
    if (meeting != m_meeting)
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // After the end the clock reads 0; the utterance ended when the recording did.
    const double endTime = m_audioRecorder->isRecording() ? m_audioRecorder->elapsedTime() : m_endedDuration;
    const TranscriptSegment segment(startTime, endTime, trimmed, std::nullopt,
                                    LLMStructurer::detectLanguageFromText(trimmed), std::nullopt);
    m_liveCoveredUntil = std::max(m_liveCoveredUntil, endTime);
    Log::info(tag + u"Realtime segment: "_s + oneDecimal(startTime) + u"s, "_s + Graphemes::left(trimmed, 50) +
              u"..."_s);
    storeSegment(segment);
}

void MeetingSessionManager::storeTranscribed(const QList<TranscriptSegment> &segments)
{
    // A segment that needed another try got through: nothing is wrong any more.
    if (m_errorMessage && m_errorMessage == m_retryNotice)
        setErrorMessage(std::nullopt);
    for (const TranscriptSegment &segment : segments) {
        if (segment.endTime > m_liveCoveredUntil)
            storeSegment(segment);
    }
}

void MeetingSessionManager::retireRealtimeProvider()
{
    if (!m_realtimeProvider)
        return;
    ++m_liveSession;
    for (const QMetaObject::Connection &connection : std::as_const(m_liveConnections))
        disconnect(connection);
    m_liveConnections.clear();
    RealtimeTranscriptionProvider *provider = m_realtimeProvider;
    setRealtimeProvider(nullptr);
    provider->setOnSegmentCompleted(nullptr);
    provider->setOnError(nullptr);
    provider->disconnect();
    // A service may take a moment to close (it asks the server to end the session first).
    if (provider->connectionState() == RealtimeConnectionState::disconnected) {
        provider->deleteLater();
        return;
    }
    connect(provider, &RealtimeTranscriptionProvider::connectionStateChanged, provider,
            [provider](RealtimeConnectionState connectionState) {
                if (connectionState == RealtimeConnectionState::disconnected)
                    provider->deleteLater();
            });
}

void MeetingSessionManager::setRealtimeProvider(RealtimeTranscriptionProvider *provider)
{
    m_realtimeProvider = provider;
    Q_EMIT realtimeProviderChanged();
}

void MeetingSessionManager::setStarting(bool starting)
{
    m_starting = starting;
    Q_EMIT isStartingChanged(starting);
}

MeetingSummary MeetingSessionManager::plainSummary(double duration) const
{
    MeetingSummary summary;
    summary.title = u"Meeting"_s;
    summary.date = m_meetingStartDate.value_or(QDateTime::currentDateTime());
    summary.duration = duration;
    QStringList texts;
    for (const TranscriptSegment &segment : transcribedSegments())
        texts << segment.text;
    summary.fullTranscript = texts.join(u'\n');
    return summary;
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
        if (std::exchange(m_transcriptBehind, false))
            Log::info(tag + u"The transcript file holds the whole transcript again"_s);
    } catch (const std::exception &error) {
        // The segments stay in the list and in the minutes; the next write tries the whole file.
        if (!std::exchange(m_transcriptBehind, true)) {
            const QString description = UserFacingError::describe(error);
            Log::error(tag + u"Could not save the transcript: "_s + description);
            setErrorMessage(u"The transcript could not be saved: "_s + description);
        }
    }
}

void MeetingSessionManager::storeGap(const TranscriptSegment &gap, const QString &failure)
{
    storeSegment(gap);
    const QString where =
        gap.gap && gap.gap->audioFile ? u" (its audio is kept in "_s + *gap.gap->audioFile + u")"_s : QString();
    setErrorMessage(failure.left(1).toUpper() + failure.mid(1) + u" — "_s +
                    MeetingAudioFiles::clockText(gap.startTime) + u"–"_s + MeetingAudioFiles::clockText(gap.endTime) +
                    u" was not transcribed"_s + where);
}

QList<TranscriptSegment> MeetingSessionManager::transcribedSegments() const
{
    QList<TranscriptSegment> transcribed;
    std::copy_if(m_segments.cbegin(), m_segments.cend(), std::back_inserter(transcribed),
                 [](const TranscriptSegment &segment) { return !segment.gap; });
    return transcribed;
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
    m_segments.append(segment);
    Q_EMIT segmentAppended(segment);
}

void MeetingSessionManager::setSummary(std::optional<MeetingSummary> summary)
{
    m_summary = std::move(summary);
    Q_EMIT summaryChanged();
}

void MeetingSessionManager::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void MeetingSessionManager::setCurrentStreamingText(const QString &text)
{
    if (m_currentStreamingText.isEmpty() && !text.isEmpty())
        m_partialSince = m_audioRecorder->elapsedTime();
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
