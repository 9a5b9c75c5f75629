#pragma once

#include "foundation/UserFacingError.h"

#include <QString>

/// The error of the chat services, with the description the user sees.
class LLMError : public UserFacingError
{
public:
    enum class Kind { apiError, invalidResponse, emptyResponse, modelNotFound };

    static LLMError apiError(int statusCode, const QString &message);
    /// The service refused `model` as unknown or retired (ModelRefusal); `message` is its body text.
    static LLMError modelNotFound(const QString &model, int statusCode, const QString &message);
    /// apiError, or modelNotFound when the reply refuses `model`.
    static LLMError fromReply(const QString &model, int statusCode, const QByteArray &body);
    static LLMError invalidResponse() { return LLMError(Kind::invalidResponse); }
    static LLMError emptyResponse() { return LLMError(Kind::emptyResponse); }

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    /// The refused model (modelNotFound only).
    QString model() const { return m_model; }

private:
    explicit LLMError(Kind kind, int statusCode = 0, const QString &message = {}, const QString &model = {});

    Kind m_kind;
    int m_statusCode;
    QString m_message;
    QString m_model;
};
