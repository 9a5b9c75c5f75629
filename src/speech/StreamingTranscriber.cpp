#include "speech/StreamingTranscriber.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "foundation/SettingsKeys.h"
#include "speech/live/LiveAudioChunk.h"
#include "speech/live/RealtimeTranscriptionProviderType.h"

using namespace Qt::StringLiterals;

namespace {
/// The preview listens through OpenAI's live service, whatever a meeting uses.
constexpr RealtimeTranscriptionProviderType previewService = RealtimeTranscriptionProviderType::openai;
} // namespace

StreamingTranscriber::StreamingTranscriber(QObject *parent) : QObject(parent) {}

bool StreamingTranscriber::isEnabled()
{
    return Settings::get(SettingsKeys::streamingPreviewEnabled);
}

void StreamingTranscriber::setIsEnabled(bool enabled)
{
    Settings::set(SettingsKeys::streamingPreviewEnabled, enabled);
}

void StreamingTranscriber::start(const QString &language)
{
    const std::optional<QString> apiKey = RealtimeTranscriptionProviderTypes::loadKey(previewService);
    if (!apiKey) {
        Log::info(u"[StreamingTranscriber] No OpenAI key, streaming disabled"_s);
        return;
    }
    if (m_realtimeProvider)
        closeProvider();

    RealtimeTranscriptionProvider *provider =
        RealtimeTranscriptionProviderTypes::makeProvider(previewService).release();
    provider->setParent(this);
    m_realtimeProvider = provider;
    const quint64 session = ++m_session;
    // Values arrive queued, after the change; the first, the current one, is read on subscribing.
    m_textCancellable = connect(
        provider, &RealtimeTranscriptionProvider::currentTextChanged, this,
        [this, session](const QString &text) {
            if (session == m_session)
                setPartialText(text);
        },
        Qt::QueuedConnection);
    m_stateCancellable = connect(
        provider, &RealtimeTranscriptionProvider::connectionStateChanged, this,
        [this, session](RealtimeConnectionState state) {
            if (session == m_session)
                setConnected(state == RealtimeConnectionState::connected);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this, session, provider = QPointer<RealtimeTranscriptionProvider>(provider)] {
            if (session != m_session || !provider)
                return;
            setPartialText(provider->currentText());
            setConnected(provider->connectionState() == RealtimeConnectionState::connected);
        },
        Qt::QueuedConnection);

    // The preview uses no utterance times.
    provider->connect(*apiKey, language, [] { return 0.0; });
    Log::info(u"[StreamingTranscriber] Started streaming transcription"_s);
}

void StreamingTranscriber::feedAudioBuffer(std::span<const float> samples)
{
    std::optional<QByteArray> chunk = LiveAudioChunk::float32ToInt16PCM(samples);
    if (!chunk)
        return;
    // Posted events to one receiver keep their order, so the chunks reach the service as fed.
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session.load(), chunk = std::move(*chunk)] {
            if (session == m_session && m_realtimeProvider)
                m_realtimeProvider->sendAudio(chunk);
        },
        Qt::QueuedConnection);
}

void StreamingTranscriber::stop()
{
    // The recording ended, and with it the utterance: a service that leaves ending it to the
    // client is told so before the session closes.
    if (m_realtimeProvider)
        m_realtimeProvider->commitTurn(0);
    closeProvider();
    Log::info(u"[StreamingTranscriber] Stopped streaming transcription"_s);
}

void StreamingTranscriber::closeProvider()
{
    ++m_session;
    disconnect(m_textCancellable);
    disconnect(m_stateCancellable);
    m_textCancellable = {};
    m_stateCancellable = {};
    if (RealtimeTranscriptionProvider *provider = m_realtimeProvider) {
        m_realtimeProvider = nullptr;
        provider->disconnect();
        provider->deleteLater();
    }
    setPartialText(QString());
    setConnected(false);
}

void StreamingTranscriber::setPartialText(const QString &text)
{
    if (m_partialText == text)
        return;
    m_partialText = text;
    Q_EMIT partialTextChanged(m_partialText);
}

void StreamingTranscriber::setConnected(bool connected)
{
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    Q_EMIT isConnectedChanged(m_isConnected);
}
