#pragma once

#include "foundation/EnumTable.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

/// The chat services; the raw value is what "llmProvider" stores.
enum class ProviderType { openai, deepseek, ollama, claude };

namespace ProviderTypes {

struct Row
{
    ProviderType value;
    QStringView rawValue;
    QStringView displayName;
    bool requiresAPIKey;
    QStringView defaultModel;
    std::span<const QStringView> availableModels;
};

// The names the services served when this was built, offered only when the service's own list
// cannot be had (ModelListFetcher). Names a service has shut down are left out.
inline constexpr QStringView openaiModels[] = {u"gpt-5.2", u"gpt-4.1",     u"gpt-4.1-mini", u"gpt-4.1-nano",
                                               u"gpt-4o",  u"gpt-4o-mini", u"o4-mini"};
inline constexpr QStringView deepseekModels[] = {u"deepseek-chat", u"deepseek-reasoner"};
// Claude's 4.6 ids carry no date.
inline constexpr QStringView claudeModels[] = {u"claude-opus-4-6", u"claude-sonnet-4-6", u"claude-haiku-4-5-20251001"};

// Ollama offers no fixed list: its models are asked of the running server.
inline constexpr auto table = makeEnumTable<Row>({
    {ProviderType::openai, u"openai", u"OpenAI", true, u"gpt-4o-mini", openaiModels},
    {ProviderType::deepseek, u"deepseek", u"DeepSeek", true, u"deepseek-chat", deepseekModels},
    {ProviderType::ollama, u"ollama", u"Ollama", false, u"qwen3:8b", {}},
    {ProviderType::claude, u"claude", u"Claude", true, u"claude-sonnet-4-6", claudeModels},
});

inline constexpr auto allCases = table.values();

QString rawValue(ProviderType type);
/// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<ProviderType> fromRawValue(const QString &raw);
QString displayName(ProviderType type);
bool requiresAPIKey(ProviderType type);
QString defaultModel(ProviderType type);
/// The built-in list: the fallback when the service's own list cannot be had.
QStringList availableModels(ProviderType type);
/// The stored "llmProvider", or openai when absent or not a raw value.
ProviderType current();
} // namespace ProviderTypes
