#pragma once

#include "platform/WhisperEngine.h"
#include "speech/TranscriptionProvider.h"

#include <memory>

/// The on-device speech-to-text provider: transcribes with the engine it was built with,
/// which it keeps alive even when the model store drops it.
class LocalTranscriptionProvider : public TranscriptionProvider
{
public:
    explicit LocalTranscriptionProvider(std::shared_ptr<WhisperEngine> whisperEngine);

    TranscriptionProviderType providerType() const override { return TranscriptionProviderType::local; }
    std::shared_ptr<WhisperEngine> whisperEngine() const { return m_whisperEngine; }

    QCoro::Task<QString> transcribe(QString filePath, QString language, std::optional<QString> prompt) override;

    /// The decoding options for one dictation (the prompt tokens are set by transcribe()).
    static WhisperDecodingOptions decodingOptions(const QString &language);

private:
    std::shared_ptr<WhisperEngine> m_whisperEngine;
};
