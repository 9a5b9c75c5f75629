#pragma once

#include "polish/ChatHttp.h"
#include "polish/LLMProvider.h"

#include <chrono>

/// OpenAI, DeepSeek and Ollama: the chat-completions format. Never made for Claude.
class OpenAICompatibleProvider : public LLMProvider
{
public:
    explicit OpenAICompatibleProvider(ProviderType providerType,
                                      std::chrono::milliseconds timeout = ChatHttp::requestTimeout);

    ProviderType providerType() const override { return m_providerType; }
    QCoro::Task<QString> complete(QList<ChatMessage> messages, QString model, std::optional<QString> apiKey) override;

    /// The reply text of a status-200 body: the first choice's content, trimmed, without a
    /// model's thinking (a "reasoning" or "reasoning_content" beside it is passed over, a
    /// "<think>…</think>" at its start removed). Throws DecodingError for another shape and
    /// LLMError::emptyResponse for no choice.
    static QString decodeReply(const QByteArray &body);

private:
    /// `content` without a "<think>…</think>" block at its start (all of it when the block is
    /// never closed).
    static QString withoutThinking(const QString &content);

    /// The endpoint address, read from the settings at each request.
    QString baseURL() const;

    ProviderType m_providerType;
    std::chrono::milliseconds m_timeout;
};
