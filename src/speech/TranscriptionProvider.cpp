#include "speech/TranscriptionProvider.h"

#include "foundation/ModelRefusal.h"

using namespace Qt::StringLiterals;

namespace {

QString descriptionOf(TranscriptionError::Kind kind, qint64 statusCode, const QString &message, const QString &model)
{
    using Kind = TranscriptionError::Kind;
    switch (kind) {
    case Kind::apiError:
        return u"Transcription API error ("_s + QString::number(statusCode) + u"): "_s + message;
    case Kind::invalidResponse:
        return u"Invalid response from transcription service"_s;
    case Kind::modelNotReady:
        return u"Local Whisper model is not loaded. Please download and load a model in Settings."_s;
    case Kind::noAPIKey:
        return u"OpenAI API key is required for cloud transcription."_s;
    case Kind::modelNotFound:
        return ModelRefusal::description(model, int(statusCode));
    }
    return {};
}

} // namespace

TranscriptionError::TranscriptionError(Kind kind, qint64 statusCode, const QString &message, const QString &model)
    : UserFacingError(descriptionOf(kind, statusCode, message, model)), m_kind(kind), m_statusCode(statusCode),
      m_message(message), m_model(model)
{
}

TranscriptionError TranscriptionError::apiError(qint64 statusCode, const QString &message)
{
    return TranscriptionError(Kind::apiError, statusCode, message);
}

TranscriptionError TranscriptionError::modelNotFound(const QString &model, qint64 statusCode, const QString &message)
{
    return TranscriptionError(Kind::modelNotFound, statusCode, message, model);
}
