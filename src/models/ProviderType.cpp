#include "models/ProviderType.h"

#include "foundation/Settings.h"

using namespace Qt::StringLiterals;

namespace ProviderTypes {

QString rawValue(ProviderType type)
{
    switch (type) {
    case ProviderType::openai:
        return u"openai"_s;
    case ProviderType::deepseek:
        return u"deepseek"_s;
    case ProviderType::ollama:
        return u"ollama"_s;
    case ProviderType::claude:
        return u"claude"_s;
    }
    return {};
}

std::optional<ProviderType> fromRawValue(const QString &raw)
{
    for (ProviderType type : allCases)
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

QString displayName(ProviderType type)
{
    switch (type) {
    case ProviderType::openai:
        return u"OpenAI"_s;
    case ProviderType::deepseek:
        return u"DeepSeek"_s;
    case ProviderType::ollama:
        return u"Ollama"_s;
    case ProviderType::claude:
        return u"Claude"_s;
    }
    return {};
}

bool requiresAPIKey(ProviderType type)
{
    return type != ProviderType::ollama;
}

QString defaultModel(ProviderType type)
{
    switch (type) {
    case ProviderType::openai:
        return u"gpt-4o-mini"_s;
    case ProviderType::deepseek:
        return u"deepseek-chat"_s;
    case ProviderType::ollama:
        return u"qwen3:8b"_s;
    case ProviderType::claude:
        return u"claude-sonnet-4-6-20250514"_s;
    }
    return {};
}

QStringList availableModels(ProviderType type)
{
    switch (type) {
    case ProviderType::openai:
        return {u"gpt-5.2"_s,      u"gpt-5"_s,  u"gpt-5-mini"_s,  u"gpt-5-nano"_s, u"gpt-4.1"_s, u"gpt-4.1-mini"_s,
                u"gpt-4.1-nano"_s, u"gpt-4o"_s, u"gpt-4o-mini"_s, u"o3"_s,         u"o4-mini"_s};
    case ProviderType::deepseek:
        return {u"deepseek-chat"_s, u"deepseek-reasoner"_s};
    case ProviderType::ollama:
        return {};
    case ProviderType::claude:
        return {u"claude-opus-4-6-20250514"_s, u"claude-sonnet-4-6-20250514"_s, u"claude-haiku-4-5-20251001"_s};
    }
    return {};
}

ProviderType current()
{
    const std::optional<QString> stored = Settings::stringValue(u"llmProvider"_s);
    if (!stored)
        return ProviderType::openai;
    return fromRawValue(*stored).value_or(ProviderType::openai);
}

} // namespace ProviderTypes
