#include "polish/LLMError.h"

#include "foundation/ModelRefusal.h"
#include "foundation/ServiceRequest.h"

using namespace Qt::StringLiterals;

namespace {

QString descriptionOf(LLMError::Kind kind, int statusCode, const QString &message, const QString &model)
{
    switch (kind) {
    case LLMError::Kind::apiError:
        return u"LLM API error ("_s + QString::number(statusCode) + u"): "_s + message;
    case LLMError::Kind::invalidResponse:
        return u"Invalid response from LLM API"_s;
    case LLMError::Kind::emptyResponse:
        return u"LLM returned empty response"_s;
    case LLMError::Kind::modelNotFound:
        return ModelRefusal::description(model, statusCode);
    }
    return {};
}

} // namespace

LLMError::LLMError(Kind kind, int statusCode, const QString &message, const QString &model)
    : UserFacingError(descriptionOf(kind, statusCode, message, model)), m_kind(kind), m_statusCode(statusCode),
      m_message(message), m_model(model)
{
}

LLMError LLMError::apiError(int statusCode, const QString &message)
{
    return LLMError(Kind::apiError, statusCode, message);
}

LLMError LLMError::modelNotFound(const QString &model, int statusCode, const QString &message)
{
    return LLMError(Kind::modelNotFound, statusCode, message, model);
}

LLMError LLMError::fromReply(const QString &model, int statusCode, const QByteArray &body)
{
    const QString message = ServiceRequest::errorMessage(body);
    if (ModelRefusal::isModelRefusal(statusCode, body))
        return modelNotFound(model, statusCode, message);
    return apiError(statusCode, message);
}
