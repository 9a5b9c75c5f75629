#include "speech/OpenAITranscriptionProvider.h"

#include "speech/TranscriptionService.h"

OpenAITranscriptionProvider::OpenAITranscriptionProvider(QString apiKey) : m_apiKey(std::move(apiKey)) {}

QCoro::Task<QString> OpenAITranscriptionProvider::transcribe(QString filePath, QString language,
                                                             std::optional<QString> prompt)
{
    // The key goes by value, so the call does not depend on this provider outliving it.
    return TranscriptionService::transcribe(std::move(filePath), m_apiKey, std::move(language), std::move(prompt));
}
