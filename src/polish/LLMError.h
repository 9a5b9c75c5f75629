#pragma once

#include "foundation/UserFacingError.h"

#include <QString>

/// The error of the chat services, with the description the user sees.
class LLMError : public UserFacingError
{
public:
    enum class Kind { apiError, invalidResponse, emptyResponse };

    static LLMError apiError(int statusCode, const QString &message);
    static LLMError invalidResponse() { return LLMError(Kind::invalidResponse); }
    static LLMError emptyResponse() { return LLMError(Kind::emptyResponse); }

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }

private:
    explicit LLMError(Kind kind, int statusCode = 0, const QString &message = {});

    Kind m_kind;
    int m_statusCode;
    QString m_message;
};
