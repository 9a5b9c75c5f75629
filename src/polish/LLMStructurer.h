#pragma once

#include "models/AppContext.h"
#include "models/ChatMessage.h"
#include "polish/LLMError.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

/// One polishing call: the dictated text and what goes into its prompt.
struct PolishRequest
{
    QString text;
    std::optional<QString> apiKey{};
    QString model;
    QString systemPrompt; ///< the mode prompt
    std::optional<AppContext> appContext{};
    std::optional<QString> dictionaryRules{};
    std::optional<QString> styleExamples{};
};

/// One edit call: the selected text, the spoken instruction and what goes into the prompt.
struct EditRequest
{
    QString text; ///< the selected text
    QString instruction;
    std::optional<QString> apiKey{};
    QString model;
    QString systemPrompt; ///< the mode's edit prompt
    QString language;
    std::optional<AppContext> appContext{};
    std::optional<QString> dictionaryRules{};
};

/// Builds the polishing and edit requests and sends them to the selected chat service.
/// Static functions without state; structure() and edit() are awaited on the main thread.
class LLMStructurer
{
public:
    LLMStructurer() = delete;

    /// The chat services' error, under the name the callers know.
    using LLMError = ::LLMError;

    /// "zh" as soon as one scalar lies in U+4E00..U+9FFF, else "en-US".
    static QString detectLanguageFromText(const QString &text);

    /// The polishing system prompt: opening line, correction rules, mode prompt (or the
    /// language's style rules), dictionary rules, style examples, context, closing line.
    static QString buildSystemPrompt(const QString &language, const std::optional<QString> &modePrompt,
                                     const std::optional<AppContext> &appContext,
                                     const std::optional<QString> &dictionaryRules,
                                     const std::optional<QString> &styleExamples);

    /// Polishes a transcription through ProviderFactory::current(). An empty reply is an
    /// emptyResponse, so the caller falls back to the raw text instead of inserting nothing.
    /// Other failures pass through unchanged.
    static QCoro::Task<QString> structure(PolishRequest request);

    /// Rewrites the selected text by the spoken instruction. An empty reply is an
    /// emptyResponse, so a selection is never replaced with nothing.
    static QCoro::Task<QString> edit(EditRequest request);

private:
    static QList<ChatMessage> structureMessages(const PolishRequest &request);
    static QList<ChatMessage> editMessages(const EditRequest &request);
    static QCoro::Task<QString> send(QList<ChatMessage> messages, QString model, std::optional<QString> apiKey);

    static QString baseRules(const QString &language);
    static QString languageRules(const QString &language);
    static QString contextLines(const AppContext &context);
    static QString contextRules(const AppContext &context);
    static QString editContextBlock(const AppContext &context);
    static QString editUserMessage(const QString &text, const QString &instruction, const QString &language);
};
