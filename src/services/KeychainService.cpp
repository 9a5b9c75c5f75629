#include "services/KeychainService.h"

#include "foundation/FileLogger.h"
#include "foundation/SecretMask.h"
#include "foundation/SettingsKeys.h"
#include "platform/SecretStore.h"

#include "foundation/NextSignal.h"
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

/// Collects what a load read; `finished` fires once the store has answered every account.
class LoadRun : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    bool reachable = false;
    QHash<QString, std::optional<QString>> values;
    QStringList failures;
    QSet<QString> failedAccounts;

Q_SIGNALS:
    void finished();
};

struct State
{
    QHash<QString, QString> cache;
    /// Accounts the store could not read: what they hold is unknown, so nothing overwrites them.
    QSet<QString> unreadable;
    std::shared_ptr<SecretStore> store;
    bool loadStarted = false;
    bool loading = false;
    QSet<QString> savedDuringLoad;
    std::deque<std::pair<QString, QString>> pendingWrites;
    bool writing = false;
};

State &state()
{
    static State instance;
    return instance;
}

const QStringList &accounts()
{
    static const QStringList names{QString::fromLatin1(KeychainService::apiKeyAccount),
                                   QString::fromLatin1(KeychainService::openAIKeyAccount),
                                   QString::fromLatin1(KeychainService::assemblyAIKeyAccount)};
    return names;
}

// Every change of a key goes through here, so that the log and service texts mask it.
void remember(const QString &account, const QString &value)
{
    state().cache.insert(account, value);
    SecretMask::setSecret(account, value);
}

void forget(const QString &account)
{
    state().cache.remove(account);
    SecretMask::setSecret(account, {});
}

std::optional<QString> cachedKey(const QString &account)
{
    const auto it = state().cache.constFind(account);
    if (it == state().cache.constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

QCoro::Task<void> drainWrites()
{
    State &s = state();
    if (s.writing)
        co_return;
    s.writing = true;
    while (!s.pendingWrites.empty() && s.store) {
        const auto [account, value] = s.pendingWrites.front();
        s.pendingWrites.pop_front();
        const std::shared_ptr<SecretStore> store = s.store;
        try {
            co_await store->write(account, value);
        } catch (const SecretStoreError &error) {
            Log::error(
                u"[KeychainService] Could not store \"%1\" in the Secret Service (%2); it is kept in memory for this session"_s
                    .arg(account, error.message()));
        } catch (...) {
            Log::error(
                u"[KeychainService] Could not store \"%1\" in the Secret Service; it is kept in memory for this session"_s
                    .arg(account));
        }
    }
    s.writing = false;
}

bool saveKey(const QString &account, const QString &key)
{
    State &s = state();
    remember(account, key);
    s.unreadable.remove(account);
    if (s.loading)
        s.savedDuringLoad.insert(account);
    if (s.store || s.loading) {
        s.pendingWrites.emplace_back(account, key);
        if (s.store)
            drainWrites();
    }
    return true;
}

// A free function, not a lambda: the coroutine may outlive the caller (time-out).
QCoro::Task<void> readAll(std::shared_ptr<SecretStore> store, std::shared_ptr<LoadRun> run)
{
    try {
        run->reachable = co_await store->isReachable();
        if (run->reachable) {
            for (const QString &account : accounts()) {
                try {
                    run->values.insert(account, co_await store->read(account));
                } catch (const SecretStoreError &error) {
                    run->failures.append(u"\"%1\" (%2)"_s.arg(account, error.message()));
                    run->failedAccounts.insert(account);
                }
            }
        }
    } catch (...) {
        run->reachable = false;
    }
    run->done = true;
    Q_EMIT run->finished();
}

} // namespace

namespace KeychainService {

std::optional<QString> load(const QString &account)
{
    return cachedKey(account);
}

bool save(const QString &account, const QString &key)
{
    return saveKey(account, key);
}

std::optional<QString> loadAPIKey()
{
    return load(QString::fromLatin1(apiKeyAccount));
}

std::optional<QString> loadOpenAIKey()
{
    return load(QString::fromLatin1(openAIKeyAccount));
}

std::optional<QString> loadAssemblyAIKey()
{
    return load(QString::fromLatin1(assemblyAIKeyAccount));
}

bool saveAPIKey(const QString &key)
{
    return save(QString::fromLatin1(apiKeyAccount), key);
}

bool saveOpenAIKey(const QString &key)
{
    return save(QString::fromLatin1(openAIKeyAccount), key);
}

bool saveAssemblyAIKey(const QString &key)
{
    return save(QString::fromLatin1(assemblyAIKeyAccount), key);
}

void migrateIfNeeded()
{
    if (Settings::get(SettingsKeys::llmProvider))
        return;
    const std::optional<QString> openAIKey = loadOpenAIKey();
    if (!openAIKey)
        return;
    // "llmProvider" is also missing after a settings file was set aside: the chat key may
    // be a Claude or DeepSeek key then, and it must not be lost.
    const QString account = QString::fromLatin1(apiKeyAccount);
    if (loadAPIKey() || state().unreadable.contains(account)) {
        Log::info(u"[KeychainService] A chat-service key is already stored; nothing to migrate"_s);
        return;
    }
    saveAPIKey(*openAIKey);
    Settings::set(SettingsKeys::llmProvider, u"openai"_s);
    Log::info(u"[KeychainService] Migrated legacy API key to new format"_s);
}

QCoro::Task<void> loadFromStore(std::shared_ptr<SecretStore> store, std::chrono::milliseconds timeout)
{
    State &s = state();
    if (s.loadStarted || !store)
        co_return;
    s.loadStarted = true;
    s.loading = true;

    auto run = std::make_shared<LoadRun>();
    readAll(store, run);
    if (!run->done)
        co_await NextSignal(run.get(), &LoadRun::finished, timeout);

    s.loading = false;
    const QSet<QString> savedMeanwhile = std::exchange(s.savedDuringLoad, {});
    if (!run->done) {
        s.pendingWrites.clear();
        Log::error(
            u"[KeychainService] The Secret Service did not answer within %1 s; API keys are kept in memory for this session only"_s
                .arg(double(timeout.count()) / 1000.0));
        co_return;
    }
    if (!run->reachable) {
        s.pendingWrites.clear();
        Log::error(
            u"[KeychainService] No Secret Service is reachable; API keys are kept in memory for this session only"_s);
        co_return;
    }
    for (auto it = run->values.cbegin(); it != run->values.cend(); ++it) {
        if (savedMeanwhile.contains(it.key()))
            continue;
        if (it.value())
            remember(it.key(), *it.value());
        else
            forget(it.key());
    }
    s.unreadable = run->failedAccounts - savedMeanwhile;
    for (const QString &failure : std::as_const(run->failures))
        Log::error(u"[KeychainService] Could not read %1 from the Secret Service"_s.arg(failure));
    s.store = std::move(store);
    Log::info(u"[KeychainService] API keys are kept in the Secret Service"_s);
    drainWrites();
}

bool isPersistent()
{
    return state().store != nullptr;
}

std::optional<QString> cachedValue(const QString &account)
{
    return load(account);
}

void setCachedValue(const QString &account, const QString &value)
{
    remember(account, value);
}

void clearCache()
{
    state() = State{};
    SecretMask::clear();
}

} // namespace KeychainService

#include "KeychainService.moc"
