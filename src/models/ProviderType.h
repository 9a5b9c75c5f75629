#pragma once

#include "foundation/EnumTable.h"
#include "foundation/SettingsKeys.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <span>

/// The chat services; the raw value is what "llmProvider" stores.
enum class ProviderType { openai, deepseek, ollama, claude };

/// How a chat service is spoken to: OpenAI's chat completions with a bearer key, or Claude's
/// messages with "x-api-key".
enum class ChatFormat { openai, claude };

namespace ProviderTypes {

/// A service speaking the OpenAI format needs a row here and its address setting in SettingsKeys.
struct Row
{
    ProviderType value;
    QStringView rawValue;
    QStringView displayName;
    bool requiresAPIKey;
    QStringView defaultModel;
    std::span<const QStringView> availableModels;
    ChatFormat format;
    /// The setting that points the service elsewhere (a proxy, a test double, the Ollama server);
    /// its default is the service's own address, used while the setting is absent or blank.
    const SettingKey<QString> *baseUrlKey;
    /// Below the address: the chat call and the model list (empty: no list of the usual kind).
    QStringView chatPath;
    QStringView modelListPath;
    /// How the service's keys begin, shown in an empty key field.
    QStringView keyPlaceholder;
};

// The names the services served when this was built, offered only when the service's own list
// cannot be had (ModelListFetcher). Names a service has shut down are left out.
inline constexpr QStringView openaiModels[] = {u"gpt-5.2", u"gpt-4.1",     u"gpt-4.1-mini", u"gpt-4.1-nano",
                                               u"gpt-4o",  u"gpt-4o-mini", u"o4-mini"};
inline constexpr QStringView deepseekModels[] = {u"deepseek-chat", u"deepseek-reasoner"};
// Claude's 4.6 ids carry no date.
inline constexpr QStringView claudeModels[] = {u"claude-opus-4-6", u"claude-sonnet-4-6", u"claude-haiku-4-5-20251001"};

inline constexpr auto table = makeEnumTable<Row>({
    {.value = ProviderType::openai,
     .rawValue = u"openai",
     .displayName = u"OpenAI",
     .requiresAPIKey = true,
     .defaultModel = u"gpt-4o-mini",
     .availableModels = openaiModels,
     .format = ChatFormat::openai,
     .baseUrlKey = &SettingsKeys::openaiBaseURL,
     .chatPath = u"/v1/chat/completions",
     .modelListPath = u"/v1/models",
     .keyPlaceholder = u"sk-…"},
    {.value = ProviderType::deepseek,
     .rawValue = u"deepseek",
     .displayName = u"DeepSeek",
     .requiresAPIKey = true,
     .defaultModel = u"deepseek-chat",
     .availableModels = deepseekModels,
     .format = ChatFormat::openai,
     .baseUrlKey = &SettingsKeys::deepseekBaseURL,
     .chatPath = u"/chat/completions",
     .modelListPath = u"/models",
     .keyPlaceholder = u"sk-…"},
    // No fixed list and no /models: the running server is asked for its own (ModelListFetcher).
    {.value = ProviderType::ollama,
     .rawValue = u"ollama",
     .displayName = u"Ollama",
     .requiresAPIKey = false,
     .defaultModel = u"qwen3:8b",
     .availableModels = {},
     .format = ChatFormat::openai,
     .baseUrlKey = &SettingsKeys::ollamaEndpoint,
     .chatPath = u"/v1/chat/completions",
     .modelListPath = {},
     .keyPlaceholder = u"sk-…"},
    // Its list comes in pages of 20 unless asked for more.
    {.value = ProviderType::claude,
     .rawValue = u"claude",
     .displayName = u"Claude",
     .requiresAPIKey = true,
     .defaultModel = u"claude-sonnet-4-6",
     .availableModels = claudeModels,
     .format = ChatFormat::claude,
     .baseUrlKey = &SettingsKeys::claudeBaseURL,
     .chatPath = u"/v1/messages",
     .modelListPath = u"/v1/models?limit=1000",
     .keyPlaceholder = u"sk-ant-…"},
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
ChatFormat format(ProviderType type);
QString keyPlaceholder(ProviderType type);
/// The service's own address (the row's default).
QString defaultBaseUrl(ProviderType type);
/// The row's setting, trimmed, when it holds anything; else the service's own address.
QUrl baseUrl(ProviderType type);
/// The chat call's address: baseUrl() with the row's chat path.
QUrl chatUrl(ProviderType type);
/// The row's chat path ("/v1/chat/completions"), for a caller joining it to an address itself.
QString chatPath(ProviderType type);
/// The model list's address: baseUrl() with the row's list path; nothing for a service whose
/// list is asked otherwise (Ollama).
std::optional<QUrl> modelListUrl(ProviderType type);
/// The stored "llmProvider", or openai when absent or not a raw value.
ProviderType current();
} // namespace ProviderTypes
