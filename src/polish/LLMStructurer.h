#pragma once

#include "models/AppContext.h"
#include "models/ChatMessage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <optional>

/// Builds the polishing and edit requests and sends them to the selected chat service.
/// Static functions without state; structure() and edit() are awaited on the main thread.
class LLMStructurer
{
public:
    LLMStructurer() = delete;

    /// The error of the chat services, with the description the user sees.
    class LLMError : public std::exception
    {
    public:
        enum class Kind { apiError, invalidResponse, emptyResponse };

        static LLMError apiError(int statusCode, const QString &message);
        static LLMError invalidResponse() { return LLMError(Kind::invalidResponse); }
        static LLMError emptyResponse() { return LLMError(Kind::emptyResponse); }

        Kind kind() const { return m_kind; }
        int statusCode() const { return m_statusCode; }
        QString message() const { return m_message; }
        QString errorDescription() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        explicit LLMError(Kind kind, int statusCode = 0, QString message = {});

        Kind m_kind;
        int m_statusCode;
        QString m_message;
        QByteArray m_what;
    };

    /// "zh" as soon as one scalar lies in U+4E00..U+9FFF, else "en-US".
    static QString detectLanguageFromText(const QString &text);

    /// The polishing system prompt: opening line, correction rules, mode prompt (or the
    /// language's style rules), dictionary rules, style examples, context, closing line.
    static QString buildSystemPrompt(const QString &language, const std::optional<QString> &modePrompt,
                                     const std::optional<AppContext> &appContext,
                                     const std::optional<QString> &dictionaryRules,
                                     const std::optional<QString> &styleExamples);

    /// Polishes a transcription through ProviderFactory::current(). `systemPrompt` is the mode
    /// prompt. An empty reply is an emptyResponse, so the caller falls back to the raw text
    /// instead of inserting nothing. Other failures pass through unchanged.
    static QCoro::Task<QString> structure(QString text, std::optional<QString> apiKey, QString model,
                                          QString systemPrompt, std::optional<AppContext> appContext,
                                          std::optional<QString> dictionaryRules, std::optional<QString> styleExamples);

    /// Rewrites the selected `text` by the spoken `instruction`. An empty reply is an
    /// emptyResponse, so a selection is never replaced with nothing.
    static QCoro::Task<QString> edit(QString text, QString instruction, std::optional<QString> apiKey, QString model,
                                     QString systemPrompt, QString language, std::optional<AppContext> appContext,
                                     std::optional<QString> dictionaryRules);

private:
    static QList<ChatMessage> structureMessages(const QString &text, const QString &systemPrompt,
                                                const std::optional<AppContext> &appContext,
                                                const std::optional<QString> &dictionaryRules,
                                                const std::optional<QString> &styleExamples);
    static QList<ChatMessage> editMessages(const QString &text, const QString &instruction, const QString &systemPrompt,
                                           const QString &language, const std::optional<AppContext> &appContext,
                                           const std::optional<QString> &dictionaryRules);
    static QCoro::Task<QString> send(QList<ChatMessage> messages, QString model, std::optional<QString> apiKey);

    static QString baseRules(const QString &language);
    static QString languageRules(const QString &language);
    static QString contextLines(const AppContext &context);
    static QString contextRules(const AppContext &context);
    static QString editContextBlock(const AppContext &context);
    static QString editUserMessage(const QString &text, const QString &instruction, const QString &language);
};
