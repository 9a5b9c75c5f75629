#include "speech/OpenAITranscriptionProvider.h"

#include "speech/SpeechModels.h"
#include "speech/TranscriptionRequest.h"
#include "speech/TranscriptionService.h"

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

OpenAITranscriptionProvider::OpenAITranscriptionProvider(QString apiKey) : m_apiKey(std::move(apiKey)) {}

QCoro::Task<QString> OpenAITranscriptionProvider::transcribe(QString filePath, QString language,
                                                             std::optional<QString> prompt)
{
    QList<TranscriptionRequest::Field> fields{{u"model"_s, SpeechModels::transcription()},
                                              {u"response_format"_s, u"json"_s}};
    if (language != u"auto"_s)
        fields.append({u"language"_s, TranscriptionRequest::whisperLanguage(language)});
    if (prompt && !prompt->isEmpty())
        fields.append({u"prompt"_s, *prompt});
    // Copied so the call does not depend on this provider outliving it.
    const QString apiKey = m_apiKey;
    const QByteArray body = co_await TranscriptionRequest::send(filePath, apiKey, fields, 60s);
    co_return TranscriptionService::WhisperResponse::decode(body).text;
}
