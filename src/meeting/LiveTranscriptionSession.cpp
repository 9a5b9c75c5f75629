#include "meeting/LiveTranscriptionSession.h"

#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "meeting/TranscriptCoverage.h"
#include "polish/LLMStructurer.h"
#include "polish/ModeManager.h"
#include "services/KeychainService.h"

#include <QCoroTimer>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString tag = u"[MeetingSessionManager] "_s;
const QString serviceErrorPrefix = u"Realtime API error: "_s;
const QString silencePrefix = u"Realtime connection lost: the service stopped answering."_s;

QString oneDecimal(double seconds)
{
    return QString::asprintf("%.1f", seconds);
}

} // namespace

LiveTranscriptionSession::LiveTranscriptionSession(StreamingAudioRecorder &recorder, BatchSegmentTranscriber &batch,
                                                   Listening listening, QObject *parent)
    : QObject(parent), m_recorder(recorder), m_batch(batch), m_listening(std::move(listening))
{
    // What went to batches is not heard by a later session too.
    connect(&m_batch, &BatchSegmentTranscriber::liveQueueTaken, this, [this](double until) {
        if (m_provider)
            m_provider->dropQueuedAudio(until);
    });
}

LiveTranscriptionSession::~LiveTranscriptionSession()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    if (m_provider)
        m_provider->disconnect();
}

bool LiveTranscriptionSession::isServiceError(const std::optional<QString> &message)
{
    return message && message->startsWith(serviceErrorPrefix);
}

bool LiveTranscriptionSession::isSilenceNotice(const std::optional<QString> &message)
{
    return message && message->startsWith(silencePrefix);
}

void LiveTranscriptionSession::setProviderFactory(ProviderFactory factory)
{
    m_providerFactory = std::move(factory);
}

std::optional<QString> LiveTranscriptionSession::key()
{
    const RealtimeTranscriptionProviderType type = RealtimeTranscriptionProviderTypes::current();
    const std::optional<QString> key = RealtimeTranscriptionProviderTypes::loadKey(type);
    if (!key) {
        Q_EMIT failed(RealtimeTranscriptionProviderTypes::missingKeyMessage(type));
        Log::error(tag + u"No "_s + RealtimeTranscriptionProviderTypes::keyOwner(type) +
                   u" key for realtime transcription"_s);
    }
    return key;
}

void LiveTranscriptionSession::begin()
{
    ++m_meeting;
    m_written.clear();
    m_batchWritten.clear();
    m_endedDuration = 0;
    m_toldSilent = false;
}

bool LiveTranscriptionSession::wroteDown(const TranscriptSegment &segment) const
{
    return TranscriptCoverage(m_written).holds(segment);
}

void LiveTranscriptionSession::batchWrote(const TranscriptSegment &segment)
{
    m_batchWritten.append(segment);
}

bool LiveTranscriptionSession::batchHolds(const TranscriptSegment &segment) const
{
    if (m_batchWritten.isEmpty())
        return false;
    // The rule by which batch words are left out when the live text came first, the other way.
    QList<TranscriptSegment> written = m_written;
    written.append(segment);
    const TranscriptCoverage live(written);
    return std::any_of(m_batchWritten.cbegin(), m_batchWritten.cend(),
                       [&live](const TranscriptSegment &words) { return live.holds(words); });
}

void LiveTranscriptionSession::write(const TranscriptSegment &segment)
{
    // Whichever of the two came first stays.
    if (batchHolds(segment)) {
        Log::info(tag + u"Left out a live text of what was transcribed in batches already: "_s +
                  oneDecimal(segment.startTime) + u"s, "_s + Graphemes::left(segment.text, 50) + u"..."_s);
        return;
    }
    m_written.append(segment);
    Q_EMIT transcribed(segment);
}

double LiveTranscriptionSession::now() const
{
    return m_recorder.isRecording() ? m_recorder.elapsedTime() : m_endedDuration;
}

void LiveTranscriptionSession::start(const QString &apiKey, double batchSegmentBase)
{
    m_batchSegmentBase = batchSegmentBase;
    const RealtimeTranscriptionProviderType type = RealtimeTranscriptionProviderTypes::current();
    retire();
    std::unique_ptr<RealtimeTranscriptionProvider> made =
        m_providerFactory ? m_providerFactory(type) : RealtimeTranscriptionProviderTypes::makeProvider(type);
    made->setParent(this);
    RealtimeTranscriptionProvider *provider = made.release();
    setProvider(provider);

    const QString language = ModeManager::shared().currentLanguage();
    const quint64 meeting = m_meeting;
    const QPointer<LiveTranscriptionSession> self(this);
    provider->setOnSegmentCompleted([self, meeting](const QString &text, double startTime, double endTime) {
        if (!self)
            return;
        ++self->m_completionsQueued;
        QTimer::singleShot(0, self, [self, meeting, text, startTime, endTime] {
            --self->m_completionsQueued;
            self->handleSegmentCompleted(meeting, text, startTime, endTime);
        });
    });
    provider->setOnError([self](const QString &message) {
        if (self)
            Q_EMIT self->failed(serviceErrorPrefix + message);
    });
    m_partial.clear();
    publishText(provider->currentText());
    m_connections << connect(provider, &RealtimeTranscriptionProvider::currentTextChanged, this,
                             &LiveTranscriptionSession::publishText);
    m_turns.reset();
    m_recorder.setOnAudioBuffer([this](const AudioBuffer &buffer) { stream(buffer); });
    // The recorder's segments are not transcribed while the service hears everything; they are
    // held while it might not.
    m_recorder.setOnSegmentReady(
        [this](const StreamingAudioRecorder::FinishedSegment &segment) { m_batch.liveSegment(segment, holdSince()); });
    provider->connect(apiKey, language, [self] { return self ? self->now() : 0.0; });
    monitorConnection();
}

void LiveTranscriptionSession::stream(const AudioBuffer &buffer)
{
    const std::optional<QByteArray> chunk = StreamingAudioRecorder::float32ToInt16PCM(buffer);
    if (!chunk || !m_provider)
        return;
    m_provider->sendAudio(*chunk);
    const double now = m_recorder.elapsedTime();
    m_batch.liveChunkSent(now);
    if (m_provider->detectsTurns())
        return;
    if (const std::optional<double> start = m_turns.feed(buffer.samples.data(), buffer.frameLength(), now))
        m_provider->commitTurn(*start);
}

std::optional<double> LiveTranscriptionSession::openSince() const
{
    return earlierOf(m_provider ? m_provider->openTurnSince() : std::nullopt, m_turns.openSince());
}

std::optional<double> LiveTranscriptionSession::holdSince() const
{
    return earlierOf(openSince(), m_provider ? m_provider->unansweredSince() : std::nullopt);
}

QCoro::Task<void> LiveTranscriptionSession::end(double duration)
{
    m_endedDuration = duration;
    // Nothing is tried again once the meeting ended.
    if (std::exchange(m_toldSilent, false))
        Q_EMIT silenceOver();
    const QPointer<LiveTranscriptionSession> self(this);
    const quint64 meeting = m_meeting;
    const bool away = m_provider && m_provider->connectionState() != RealtimeConnectionState::connected;
    if (m_provider && (away || m_batch.liveOwes())) {
        // What the service was still missing is transcribed in batches or kept.
        if (!m_batch.isLiveInterrupted())
            m_batch.liveInterrupted(duration, m_partialSince, m_partial, openSince(), m_provider->silentSince());
        m_batch.liveLost();
        m_provider->disconnect();
    } else if (const QPointer<RealtimeTranscriptionProvider> provider = m_provider.data()) {
        // Nothing said before the end is lost: whatever went out since the last turn ended is
        // ended as the last turn, speech or not, and its text awaited.
        const std::optional<double> since = m_turns.openSince() ? m_turns.openSince() : m_turns.pendingSince();
        m_turns.reset();
        if (since && !provider->detectsTurns())
            provider->commitTurn(*since);
        QCoro::Task<std::optional<double>> finishing = provider->finish(lastTranscriptLimit);
        const std::optional<double> missing = co_await std::move(finishing);
        // The texts that came are on their way to the transcript.
        while (self && m_completionsQueued > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        // A new meeting began meanwhile: what is held now is its own.
        if (!self || meeting != m_meeting)
            co_return;
        if (missing) {
            Log::info(tag + u"The live service gave no text for what was said from "_s + oneDecimal(*missing) +
                      u"s before the end; that stretch goes to batch transcription"_s);
            m_batch.liveMissedSince(*missing);
        }
    }
    m_batch.dropHeld();
}

void LiveTranscriptionSession::monitorConnection()
{
    if (!m_provider)
        return;
    const quint64 session = m_liveSession;
    // Values arrive a turn later, the current one included, as the monitor's rules expect; what
    // the service was hearing and owed is taken as it lets go, before a new session forgets it.
    auto deliver = [this, session](RealtimeConnectionState connectionState) {
        const Heard heard{
            connectionState,           m_recorder.elapsedTime(),       m_partial, m_partialSince, openSince(),
            m_provider->silentSince(), m_provider->sessionAudioStart()};
        QMetaObject::invokeMethod(
            this, [this, session, heard] { handleConnectionState(session, heard); }, Qt::QueuedConnection);
    };
    deliver(m_provider->connectionState());
    m_connections << connect(m_provider, &RealtimeTranscriptionProvider::connectionStateChanged, this, deliver);
    m_connections << connect(
        m_provider, &RealtimeTranscriptionProvider::sessionWorking, this,
        [this, session] {
            if (session == m_liveSession && m_listening())
                m_batch.liveRecovered();
        },
        Qt::QueuedConnection);
}

void LiveTranscriptionSession::handleConnectionState(quint64 liveSession, const Heard &heard)
{
    if (liveSession != m_liveSession || !m_provider || !m_listening())
        return;
    if (heard.state == RealtimeConnectionState::connected) {
        if (std::exchange(m_toldSilent, false))
            Q_EMIT silenceOver();
        // The session hears its queue first; without a time of its own, the audio since the loss.
        if (const std::optional<TranscriptSegment> cutOff = m_batch.liveReconfirmed(heard.heardFrom.value_or(heard.at)))
            write(*cutOff);
        return;
    }
    m_batch.liveInterrupted(heard.at, heard.partialSince, heard.partial, heard.open, heard.silent);
    if (heard.state != RealtimeConnectionState::disconnected) {
        // A drop is over in a moment; a silence has lasted long already, and the live text with it.
        if (heard.silent && !std::exchange(m_toldSilent, true)) {
            Log::info(tag + u"The live service stopped answering at "_s + oneDecimal(*heard.silent) +
                      u"s; reconnecting"_s);
            const QString missed =
                !KeychainService::loadOpenAIKey()
                    ? u" Reconnecting; what it missed is kept with the meeting (no OpenAI key for batch transcription)."_s
                : m_batch.networkGone()
                    ? u" Reconnecting; what it missed is kept with the meeting (the network is not answering)."_s
                    : u" Reconnecting; what it missed is transcribed in batches."_s;
            Q_EMIT stoppedAnswering(silencePrefix + missed);
        }
        return;
    }
    m_toldSilent = false;
    // Once per lost service: the disconnect below publishes disconnected again.
    ++m_liveSession;
    m_provider->disconnect();
    if (KeychainService::loadOpenAIKey()) {
        Log::info(tag + u"Realtime connection lost, falling back to batch mode"_s);
        Q_EMIT switchingToBatch();
        m_recorder.configureSegmentDuration(m_batchSegmentBase);
        m_batch.transcribeSegmentsOf(m_recorder);
        Q_EMIT lost(u"Realtime connection lost. Switched to batch mode."_s);
    } else {
        Log::error(tag + u"Realtime connection lost but no OpenAI key for batch fallback"_s);
        Q_EMIT lost(u"Realtime connection lost. No OpenAI key configured for batch transcription fallback."_s);
    }
    // What the service missed is transcribed in batches, or kept when there is no key.
    m_batch.liveLost();
}

void LiveTranscriptionSession::handleSegmentCompleted(quint64 meeting, const QString &text, double startTime,
                                                      double endTime)
{
    if (meeting != m_meeting)
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // The utterance spans its speech, which ended before its text came; what the service did not
    // hear (the batch text of what it missed) is judged against these times.
    const double spoken = std::clamp(endTime, startTime, std::max(startTime, now()));
    const TranscriptSegment segment(startTime, spoken, trimmed, std::nullopt,
                                    LLMStructurer::detectLanguageFromText(trimmed), std::nullopt);
    Log::info(tag + u"Realtime segment: "_s + oneDecimal(startTime) + u"s, "_s + Graphemes::left(trimmed, 50) +
              u"..."_s);
    write(segment);
}

void LiveTranscriptionSession::publishText(const QString &text)
{
    if (m_partial.isEmpty() && !text.isEmpty())
        m_partialSince = m_recorder.elapsedTime();
    m_partial = text;
    Q_EMIT currentTextChanged(text);
}

void LiveTranscriptionSession::retire()
{
    if (!m_provider)
        return;
    ++m_liveSession;
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    RealtimeTranscriptionProvider *provider = m_provider;
    setProvider(nullptr);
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

void LiveTranscriptionSession::setProvider(RealtimeTranscriptionProvider *provider)
{
    m_provider = provider;
    Q_EMIT providerChanged();
}
