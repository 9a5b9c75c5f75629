#pragma once

#include "foundation/UserFacingError.h"
#include "models/TranscriptionProviderType.h"

#include <QCoroTask>
#include <QString>
#include <optional>

/// Failures of the speech services, with the description the user sees.
class TranscriptionError : public UserFacingError
{
public:
    enum class Kind { apiError, invalidResponse, modelNotReady, noAPIKey, modelNotFound };

    static TranscriptionError apiError(qint64 statusCode, const QString &message);
    /// The service refused `model` as unknown or retired (ModelRefusal); `message` is its body text.
    static TranscriptionError modelNotFound(const QString &model, qint64 statusCode, const QString &message);
    static TranscriptionError invalidResponse() { return TranscriptionError(Kind::invalidResponse); }
    static TranscriptionError modelNotReady() { return TranscriptionError(Kind::modelNotReady); }
    static TranscriptionError noAPIKey() { return TranscriptionError(Kind::noAPIKey); }

    Kind kind() const { return m_kind; }
    qint64 statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    /// The refused model (modelNotFound only).
    QString model() const { return m_model; }

private:
    explicit TranscriptionError(Kind kind, qint64 statusCode = 0, const QString &message = {},
                                const QString &model = {});

    Kind m_kind;
    qint64 m_statusCode;
    QString m_message;
    QString m_model;
};

/// A speech-to-text engine. transcribe() runs its work off the main thread and is awaited
/// from it; it throws TranscriptionError or passes file, network, JSON and engine errors on.
class TranscriptionProvider
{
public:
    virtual ~TranscriptionProvider() = default;
    virtual TranscriptionProviderType providerType() const = 0;
    /// `language` is the mode's language ("auto", "zh", "en-US", ...); `prompt` a hint text.
    virtual QCoro::Task<QString> transcribe(QString filePath, QString language, std::optional<QString> prompt) = 0;
};
