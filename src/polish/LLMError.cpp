#include "polish/LLMError.h"

using namespace Qt::StringLiterals;

namespace {

QString descriptionOf(LLMError::Kind kind, int statusCode, const QString &message)
{
    switch (kind) {
    case LLMError::Kind::apiError:
        return u"LLM API error ("_s + QString::number(statusCode) + u"): "_s + message;
    case LLMError::Kind::invalidResponse:
        return u"Invalid response from LLM API"_s;
    case LLMError::Kind::emptyResponse:
        return u"LLM returned empty response"_s;
    }
    return {};
}

} // namespace

LLMError::LLMError(Kind kind, int statusCode, const QString &message)
    : UserFacingError(descriptionOf(kind, statusCode, message)), m_kind(kind), m_statusCode(statusCode),
      m_message(message)
{
}

LLMError LLMError::apiError(int statusCode, const QString &message)
{
    return LLMError(Kind::apiError, statusCode, message);
}
