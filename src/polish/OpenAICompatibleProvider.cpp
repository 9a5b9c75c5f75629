#include "polish/OpenAICompatibleProvider.h"

#include "foundation/DecodingError.h"
#include "foundation/SettingsKeys.h"
#include "models/ProviderType.h"
#include "polish/LLMError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

OpenAICompatibleProvider::OpenAICompatibleProvider(ProviderType providerType, std::chrono::milliseconds timeout)
    : m_providerType(providerType), m_timeout(timeout)
{
}

QString OpenAICompatibleProvider::baseURL() const
{
    if (ProviderTypes::format(m_providerType) != ChatFormat::openai)
        qFatal("OpenAICompatibleProvider does not support %s", qPrintable(ProviderTypes::rawValue(m_providerType)));
    if (m_providerType == ProviderType::ollama) {
        // The endpoint is used as typed. A trailing "/" gives "//v1/..."; Qt's HTTP layer
        // normalizes the path on the wire, so the server sees the one route it serves.
        const QString typed = Settings::get(SettingsKeys::ollamaEndpoint);
        if (!typed.isEmpty())
            return typed + ProviderTypes::chatPath(m_providerType);
    }
    return ProviderTypes::chatUrl(m_providerType).toString();
}

QCoro::Task<QString> OpenAICompatibleProvider::complete(QList<ChatMessage> messages, QString model,
                                                        std::optional<QString> apiKey)
{
    // Everything from `this` is copied before the first suspension.
    const std::optional<QUrl> url = ChatHttp::parseUrl(baseURL());
    const bool sendKey = ProviderTypes::requiresAPIKey(m_providerType) && apiKey.has_value();
    const std::chrono::milliseconds timeout = m_timeout;
    const ProviderType service = m_providerType;
    if (!url)
        throw LLMError::invalidResponse();

    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (sendKey)
        headers.append({"Authorization", "Bearer " + apiKey->toUtf8()});

    QJsonArray jsonMessages;
    for (const ChatMessage &message : messages)
        jsonMessages.append(QJsonObject{{u"role"_s, message.role}, {u"content"_s, message.content}});
    const QJsonObject request{{u"model"_s, model}, {u"messages"_s, jsonMessages}};
    co_return co_await ChatHttp::post(*url, headers, request, service, timeout, model, &decodeReply);
}

QString OpenAICompatibleProvider::decodeReply(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(u"The reply is not valid JSON: "_s + parseError.errorString());
    if (!document.isObject() || !document.object().value(u"choices"_s).isArray())
        throw DecodingError(u"The reply has no \"choices\" array"_s);
    const QJsonArray choices = document.object().value(u"choices"_s).toArray();
    QStringList contents;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QJsonValue message = choices.at(i).toObject().value(u"message"_s);
        const QJsonValue content = message.toObject().value(u"content"_s);
        // A model that only thought ("reasoning", "reasoning_content") said nothing.
        const bool onlyThought =
            (content.isNull() || content.isUndefined()) &&
            (message.toObject().contains(u"reasoning"_s) || message.toObject().contains(u"reasoning_content"_s));
        if (!choices.at(i).isObject() || !message.isObject() || (!content.isString() && !onlyThought))
            throw DecodingError(u"The reply's choices[%1].message.content is missing or not text"_s.arg(i));
        contents << withoutThinking(content.toString());
    }
    if (contents.isEmpty())
        throw LLMError::emptyResponse();
    return contents.first().trimmed();
}

QString OpenAICompatibleProvider::withoutThinking(const QString &content)
{
    // Older Ollama servers put the thinking into the content, before the answer.
    static const QString open = QStringLiteral("<think>");
    static const QString close = QStringLiteral("</think>");
    const QString text = content.trimmed();
    if (!text.startsWith(open))
        return content;
    const qsizetype end = text.indexOf(close, open.size());
    return end < 0 ? QString() : text.mid(end + close.size());
}
