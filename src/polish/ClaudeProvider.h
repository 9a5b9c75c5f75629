#pragma once

#include "polish/ChatHttp.h"
#include "polish/LLMProvider.h"

#include <chrono>

/// Claude: the messages format, with the key in "x-api-key".
class ClaudeProvider : public LLMProvider
{
public:
    explicit ClaudeProvider(std::chrono::milliseconds timeout = ChatHttp::requestTimeout);

    ProviderType providerType() const override { return ProviderType::claude; }
    QCoro::Task<QString> complete(QList<ChatMessage> messages, QString model, std::optional<QString> apiKey) override;

    /// The reply text of a status-200 body: its blocks of type "text" in order, trimmed; blocks
    /// of other types (thinking) are passed over. Throws DecodingError for another shape and
    /// LLMError::emptyResponse when no block is text.
    static QString decodeReply(const QByteArray &body);

private:
    QString m_baseURL;
    std::chrono::milliseconds m_timeout;
};
