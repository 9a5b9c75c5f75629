#include "speech/StreamingTranscriber.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "services/KeychainService.h"

using namespace Qt::StringLiterals;

namespace {
const QString enabledKey = u"streamingPreviewEnabled"_s;
}

StreamingTranscriber::StreamingTranscriber(QObject *parent) : QObject(parent) {}

bool StreamingTranscriber::isEnabled()
{
    return Settings::boolValue(enabledKey, false);
}

void StreamingTranscriber::setIsEnabled(bool enabled)
{
    Settings::setValue(enabledKey, enabled);
}

void StreamingTranscriber::start(const QString &language)
{
    Q_UNUSED(language)
    if (!KeychainService::loadOpenAIKey()) {
        Log::info(u"[StreamingTranscriber] No OpenAI key, streaming disabled"_s);
        return;
    }
    // No live service to open yet: the dictation runs on without a preview.
}

void StreamingTranscriber::feedAudioBuffer(std::span<const float> samples)
{
    // Without a live service every buffer is dropped; touches no state, so any thread is fine.
    Q_UNUSED(samples)
}

void StreamingTranscriber::stop()
{
    setPartialText(QString());
    setConnected(false);
    Log::info(u"[StreamingTranscriber] Stopped streaming transcription"_s);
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
