#pragma once

#include "speech/TranscriptionProvider.h"

/// The cloud speech-to-text engine used by the dictation: plain text with the mode's
/// language and the dictionary's prompt hint. Holds the key it was created with.
class OpenAITranscriptionProvider : public TranscriptionProvider
{
public:
    explicit OpenAITranscriptionProvider(QString apiKey);

    QString apiKey() const { return m_apiKey; }
    TranscriptionProviderType providerType() const override { return TranscriptionProviderType::openai; }
    /// Throws FileReadError, NetworkError, DecodingError or TranscriptionError.
    QCoro::Task<QString> transcribe(QString filePath, QString language, std::optional<QString> prompt) override;

private:
    QString m_apiKey;
};
