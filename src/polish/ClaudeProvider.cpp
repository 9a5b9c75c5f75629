#include "polish/ClaudeProvider.h"

#include "foundation/DecodingError.h"
#include "models/ProviderType.h"
#include "polish/LLMError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

using namespace Qt::StringLiterals;

ClaudeProvider::ClaudeProvider(std::chrono::milliseconds timeout)
    : m_baseURL(ProviderTypes::chatUrl(ProviderType::claude).toString()), m_timeout(timeout)
{
}

QCoro::Task<QString> ClaudeProvider::complete(QList<ChatMessage> messages, QString model, std::optional<QString> apiKey)
{
    const std::optional<QUrl> url = ChatHttp::parseUrl(m_baseURL);
    const std::chrono::milliseconds timeout = m_timeout;
    if (!url)
        throw LLMError::invalidResponse();
    if (!apiKey)
        throw LLMError::apiError(401, u"API key required for Claude"_s);

    const QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Type", "application/json"},
        {"x-api-key", apiKey->toUtf8()},
        {"anthropic-version", "2023-06-01"},
    };

    // One system message is "system" as text. Several become text blocks in their order, each
    // unchanged: dropping the later ones would lose what they ask (the minutes' name hints).
    QStringList system;
    QJsonArray conversation;
    for (const ChatMessage &message : messages) {
        if (message.role == u"system"_s) {
            system.append(message.content);
            continue;
        }
        conversation.append(QJsonObject{{u"role"_s, message.role}, {u"content"_s, message.content}});
    }
    QJsonObject request{{u"model"_s, model}, {u"max_tokens"_s, 4096}, {u"messages"_s, conversation}};
    if (system.size() == 1) {
        request.insert(u"system"_s, system.first());
    } else if (system.size() > 1) {
        QJsonArray blocks;
        for (const QString &text : std::as_const(system))
            blocks.append(QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}});
        request.insert(u"system"_s, blocks);
    }
    co_return co_await ChatHttp::post(*url, headers, request, ProviderType::claude, timeout, model, &decodeReply);
}

QString ClaudeProvider::decodeReply(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(u"The reply is not valid JSON: "_s + parseError.errorString());
    if (!document.isObject() || !document.object().value(u"content"_s).isArray())
        throw DecodingError(u"The reply has no \"content\" array"_s);
    const QJsonArray blocks = document.object().value(u"content"_s).toArray();
    // Read by their type: a model that thinks opens with a "thinking" block, which has no text.
    std::optional<QString> text;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QJsonObject block = blocks.at(i).toObject();
        if (!blocks.at(i).isObject() || !block.value(u"type"_s).isString())
            throw DecodingError(u"The reply's content[%1] lacks a text \"type\""_s.arg(i));
        if (block.value(u"type"_s).toString() != u"text"_s)
            continue;
        if (!block.value(u"text"_s).isString())
            throw DecodingError(u"The reply's text block content[%1] lacks its \"text\""_s.arg(i));
        text = text.value_or(QString()) + block.value(u"text"_s).toString();
    }
    if (!text)
        throw LLMError::emptyResponse();
    return text->trimmed();
}
