#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// The chat services; the raw value is what "llmProvider" stores.
enum class ProviderType { openai, deepseek, ollama, claude };

namespace ProviderTypes {
inline constexpr ProviderType allCases[] = {ProviderType::openai, ProviderType::deepseek, ProviderType::ollama,
                                            ProviderType::claude};
QString rawValue(ProviderType type);
/// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<ProviderType> fromRawValue(const QString &raw);
QString displayName(ProviderType type);
bool requiresAPIKey(ProviderType type);
QString defaultModel(ProviderType type);
QStringList availableModels(ProviderType type);
/// The stored "llmProvider", or openai when absent or not a raw value.
ProviderType current();
} // namespace ProviderTypes
