#include "speech/LocalTranscriptionProvider.h"

#include "foundation/FileLogger.h"

using namespace Qt::StringLiterals;

LocalTranscriptionProvider::LocalTranscriptionProvider(std::shared_ptr<WhisperEngine> whisperEngine)
    : m_whisperEngine(std::move(whisperEngine))
{
}

WhisperDecodingOptions LocalTranscriptionProvider::decodingOptions(const QString &language)
{
    WhisperDecodingOptions options;
    if (language != u"auto"_s)
        options.language = language.left(2);
    return options;
}

QCoro::Task<QString> LocalTranscriptionProvider::transcribe(QString filePath, QString language,
                                                            std::optional<QString> prompt)
{
    // The engine stays alive for the whole call even if the store drops it meanwhile.
    const std::shared_ptr<WhisperEngine> engine = m_whisperEngine;
    WhisperDecodingOptions options = decodingOptions(language);

    const WhisperTokenizer *tokenizer = engine->tokenizer();
    if (prompt && !prompt->isEmpty() && tokenizer) {
        const int specialBegin = tokenizer->specialTokenBegin();
        QList<int> tokens;
        for (int token : tokenizer->encode(*prompt)) {
            if (token < specialBegin)
                tokens.append(token);
        }
        if (!tokens.isEmpty()) {
            options.promptTokens = tokens;
            Log::debug(u"[LocalTranscription] Set "_s + QString::number(tokens.size()) +
                       u" prompt tokens from dictionary"_s);
        }
    }

    const QStringList texts = co_await engine->transcribe(filePath, options);
    const QString text = texts.join(u' ').trimmed();
    if (text.isEmpty())
        throw TranscriptionError::invalidResponse();
    co_return text;
}
