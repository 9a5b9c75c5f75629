#pragma once

#include "models/ChatMessage.h"
#include "models/ProviderType.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

/// A chat service: one request, one reply, no state between calls.
///
/// complete() is started and awaited on the main thread; it copies what it needs before its
/// first suspension, so the provider may be destroyed while the request runs. It returns
/// the reply text trimmed, or throws LLMError, NetworkError or DecodingError.
class LLMProvider
{
public:
    virtual ~LLMProvider() = default;
    virtual ProviderType providerType() const = 0;
    virtual QCoro::Task<QString> complete(QList<ChatMessage> messages, QString model,
                                          std::optional<QString> apiKey) = 0;
};
