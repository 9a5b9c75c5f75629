#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class SecretStore;

/// The three API keys: "api-key" (chat service), "openai-api-key", "assemblyai-api-key".
/// Reads are synchronous from an in-memory cache that start-up fills once from the
/// Secret Service; saves update the cache at once and are written through to the keyring.
/// Without a reachable store the keys live in memory for the session. Keys are never
/// logged. Main thread.
namespace KeychainService {

inline constexpr const char *serviceName = "Murmelquill";
inline constexpr const char *apiKeyAccount = "api-key";
inline constexpr const char *openAIKeyAccount = "openai-api-key";
inline constexpr const char *assemblyAIKeyAccount = "assemblyai-api-key";

/// The key stored under `account` unchanged, or nothing when absent or empty.
std::optional<QString> load(const QString &account);
/// Stores the string under `account` unchanged (callers trim). The result is informational.
bool save(const QString &account, const QString &key);

/// The stored string unchanged, or nothing when absent or empty.
std::optional<QString> loadAPIKey();
std::optional<QString> loadOpenAIKey();
std::optional<QString> loadAssemblyAIKey();

/// Stores the string unchanged (callers trim). The result is informational.
bool saveAPIKey(const QString &key);
bool saveOpenAIKey(const QString &key);
bool saveAssemblyAIKey(const QString &key);

/// At launch: with no "llmProvider" stored, an OpenAI key present and "api-key" empty,
/// copies that key to "api-key" and stores "openai" as the chat provider. A stored chat key
/// (or one the store could not read) is never overwritten.
void migrateIfNeeded();

/// Fills the cache from `store`, once per process; later calls return at once. A store that
/// is not reachable, or does not answer within `timeout`, leaves the keys in memory for the
/// session (and the log says so). A key saved while the load runs wins over the stored one.
/// Every key known here is masked in the log and in service texts (SecretMask).
QCoro::Task<void> loadFromStore(std::shared_ptr<SecretStore> store, std::chrono::milliseconds timeout);
/// True once the load found a reachable store that saves are written through to.
bool isPersistent();

/// The cache itself, for start-up and tests.
std::optional<QString> cachedValue(const QString &account);
void setCachedValue(const QString &account, const QString &value);
/// Forgets the cache, the store and the load (tests).
void clearCache();

} // namespace KeychainService
