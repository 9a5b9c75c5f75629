#include "speech/TranscriptionProvider.h"

using namespace Qt::StringLiterals;

TranscriptionError::TranscriptionError(Kind kind, qint64 statusCode, QString message)
    : m_kind(kind), m_statusCode(statusCode), m_message(std::move(message)), m_what(errorDescription().toUtf8())
{
}

TranscriptionError TranscriptionError::apiError(qint64 statusCode, const QString &message)
{
    return TranscriptionError(Kind::apiError, statusCode, message);
}

QString TranscriptionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::apiError:
        return u"Transcription API error ("_s + QString::number(m_statusCode) + u"): "_s + m_message;
    case Kind::invalidResponse:
        return u"Invalid response from transcription service"_s;
    case Kind::modelNotReady:
        return u"Local Whisper model is not loaded. Please download and load a model in Settings."_s;
    case Kind::noAPIKey:
        return u"OpenAI API key is required for cloud transcription."_s;
    }
    return {};
}
