#pragma once

#include <QString>
#include <optional>

/// The three API keys: "api-key" (chat service), "openai-api-key", "assemblyai-api-key".
/// Reads are synchronous from an in-memory cache that start-up fills once from the
/// Secret Service; saves update the cache at once and are written through to the keyring.
/// Keys are never logged. Main thread.
namespace KeychainService {

inline constexpr const char *apiKeyAccount = "api-key";
inline constexpr const char *openAIKeyAccount = "openai-api-key";
inline constexpr const char *assemblyAIKeyAccount = "assemblyai-api-key";

/// The stored string unchanged, or nothing when absent or empty.
std::optional<QString> loadAPIKey();
std::optional<QString> loadOpenAIKey();
std::optional<QString> loadAssemblyAIKey();

/// Stores the string unchanged (callers trim). The result is informational.
bool saveAPIKey(const QString &key);
bool saveOpenAIKey(const QString &key);
bool saveAssemblyAIKey(const QString &key);

/// At launch: with no "llmProvider" stored and an OpenAI key present, copies that key to
/// "api-key" and stores "openai" as the chat provider.
void migrateIfNeeded();

/// The cache itself, for start-up and tests.
std::optional<QString> cachedValue(const QString &account);
void setCachedValue(const QString &account, const QString &value);
void clearCache();

} // namespace KeychainService
