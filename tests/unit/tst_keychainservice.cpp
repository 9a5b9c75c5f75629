#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "platform/fake/FakeSecretStore.h"
#include "services/KeychainService.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString chatAccount = QString::fromLatin1(KeychainService::apiKeyAccount);
const QString openAIAccount = QString::fromLatin1(KeychainService::openAIKeyAccount);
const QString assemblyAccount = QString::fromLatin1(KeychainService::assemblyAIKeyAccount);

std::optional<QString> loadByAccount(const QString &account)
{
    if (account == chatAccount)
        return KeychainService::loadAPIKey();
    if (account == openAIAccount)
        return KeychainService::loadOpenAIKey();
    return KeychainService::loadAssemblyAIKey();
}

void saveByAccount(const QString &account, const QString &key)
{
    if (account == chatAccount)
        KeychainService::saveAPIKey(key);
    else if (account == openAIAccount)
        KeychainService::saveOpenAIKey(key);
    else
        KeychainService::saveAssemblyAIKey(key);
}

QString logText()
{
    return FileLogger::shared().readLog();
}

} // namespace

class TestKeychainService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        KeychainService::clearCache();
        Settings::initialize();
        Settings::store().clear();
        FileLogger::shared().clearLog();
    }

    void loadersGiveTheSavedStringUnchanged_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<std::optional<QString>>("loaded");
        for (const QString &account : {chatAccount, openAIAccount, assemblyAccount}) {
            const QByteArray name = account.toLatin1();
            QTest::newRow(name + " plain") << account << u"sk-abc"_s << std::optional<QString>(u"sk-abc"_s);
            QTest::newRow(name + " empty is missing") << account << QString() << std::optional<QString>();
            QTest::newRow(name + " spaces kept") << account << u"  sk-x \n"_s << std::optional<QString>(u"  sk-x \n"_s);
        }
    }

    void loadersGiveTheSavedStringUnchanged()
    {
        QFETCH(QString, account);
        QFETCH(QString, saved);
        QFETCH(std::optional<QString>, loaded);
        QCOMPARE(loadByAccount(account), std::nullopt);
        saveByAccount(account, saved);
        QCOMPARE(loadByAccount(account), loaded);
        // The accounts are separate.
        for (const QString &other : {chatAccount, openAIAccount, assemblyAccount}) {
            if (other != account)
                QCOMPARE(loadByAccount(other), std::nullopt);
        }
    }

    void migration_data()
    {
        QTest::addColumn<std::optional<QString>>("provider");
        QTest::addColumn<QString>("openAIKey");
        QTest::addColumn<QString>("chatKey");
        QTest::addColumn<std::optional<QString>>("chatKeyAfter");
        QTest::addColumn<std::optional<QString>>("providerAfter");
        QTest::newRow("legacy OpenAI key is copied into an empty chat account")
            << std::optional<QString>() << u"sk-open"_s << QString() << std::optional<QString>(u"sk-open"_s)
            << std::optional<QString>(u"openai"_s);
        QTest::newRow("a stored chat key is never overwritten")
            << std::optional<QString>() << u"sk-open"_s << u"sk-ant-claude"_s
            << std::optional<QString>(u"sk-ant-claude"_s) << std::optional<QString>();
        QTest::newRow("no OpenAI key: nothing") << std::optional<QString>() << QString() << u"sk-chat"_s
                                                << std::optional<QString>(u"sk-chat"_s) << std::optional<QString>();
        QTest::newRow("provider chosen: chat key untouched even when empty")
            << std::optional<QString>(u"deepseek"_s) << u"sk-open"_s << QString() << std::optional<QString>()
            << std::optional<QString>(u"deepseek"_s);
        QTest::newRow("empty provider text counts as chosen")
            << std::optional<QString>(QString()) << u"sk-open"_s << QString() << std::optional<QString>()
            << std::optional<QString>(QString());
    }

    void migration()
    {
        QFETCH(std::optional<QString>, provider);
        QFETCH(QString, openAIKey);
        QFETCH(QString, chatKey);
        QFETCH(std::optional<QString>, chatKeyAfter);
        QFETCH(std::optional<QString>, providerAfter);
        if (provider)
            Settings::setValue(u"llmProvider"_s, *provider);
        KeychainService::saveOpenAIKey(openAIKey);
        KeychainService::saveAPIKey(chatKey);

        KeychainService::migrateIfNeeded();
        QCOMPARE(KeychainService::loadAPIKey(), chatKeyAfter);
        QCOMPARE(Settings::stringValue(u"llmProvider"_s), providerAfter);
        QCOMPARE(KeychainService::loadOpenAIKey(), openAIKey.isEmpty() ? std::nullopt : std::optional(openAIKey));
        const bool migrated = !provider && !openAIKey.isEmpty() && chatKey.isEmpty();
        QCOMPARE(logText().count(u"[KeychainService] Migrated legacy API key to new format"_s), migrated ? 1 : 0);

        // A second launch does nothing more.
        KeychainService::saveAPIKey(u"later"_s);
        KeychainService::migrateIfNeeded();
        QCOMPARE(KeychainService::loadAPIKey(), std::optional<QString>(u"later"_s));
        QCOMPARE(logText().count(u"Migrated legacy API key"_s), migrated ? 1 : 0);
        QVERIFY(!logText().contains(u"sk-open"_s));
    }

    // The keyring outlives the settings file: a file set aside as unreadable, or a provider
    // stored as anything but text, leaves "llmProvider" missing while the keyring holds the
    // user's chat key.
    void migrationNeverOverwritesTheKeyring_data()
    {
        QTest::addColumn<QVariant>("provider");
        QTest::addColumn<bool>("chatKeyUnreadable");
        QTest::newRow("settings file set aside, Claude key in the keyring") << QVariant() << false;
        QTest::newRow("provider stored as a number") << QVariant(3) << false;
        QTest::newRow("provider stored as a list") << QVariant(QVariantList{u"claude"_s}) << false;
        QTest::newRow("the keyring could not read the chat key") << QVariant() << true;
    }

    void migrationNeverOverwritesTheKeyring()
    {
        QFETCH(QVariant, provider);
        QFETCH(bool, chatKeyUnreadable);
        if (provider.isValid())
            Settings::setValue(u"llmProvider"_s, provider);
        auto store = std::make_shared<FakeSecretStore>();
        store->secrets = {{chatAccount, u"sk-ant-claude-key"_s}, {openAIAccount, u"sk-open-key"_s}};
        if (chatKeyUnreadable)
            store->unreadableAccounts.insert(chatAccount);
        QCoro::waitFor(KeychainService::loadFromStore(store, 2s));

        KeychainService::migrateIfNeeded();
        QTest::qWait(0); // any write-through would be under way now
        QCOMPARE(store->secrets.value(chatAccount), u"sk-ant-claude-key"_s);
        QVERIFY(store->writes.isEmpty());
        QCOMPARE(KeychainService::loadAPIKey(),
                 chatKeyUnreadable ? std::nullopt : std::optional<QString>(u"sk-ant-claude-key"_s));
        QCOMPARE(Settings::value(u"llmProvider"_s), provider);
        QVERIFY(!logText().contains(u"Migrated legacy API key"_s));
    }

    void loadFillsTheCacheAndWritesThrough()
    {
        auto store = std::make_shared<FakeSecretStore>();
        store->secrets = {{chatAccount, u"sk-chat"_s}, {openAIAccount, u" sk-open "_s}, {assemblyAccount, QString()}};
        KeychainService::saveAssemblyAIKey(u"stale"_s);
        QCoro::waitFor(KeychainService::loadFromStore(store, 2s));
        QVERIFY(KeychainService::isPersistent());
        QCOMPARE(KeychainService::loadAPIKey(), std::optional<QString>(u"sk-chat"_s));
        QCOMPARE(KeychainService::loadOpenAIKey(), std::optional<QString>(u" sk-open "_s));
        QCOMPARE(KeychainService::loadAssemblyAIKey(), std::nullopt);

        KeychainService::saveAPIKey(u"sk-new"_s);
        KeychainService::saveAPIKey(u"sk-newer"_s);
        QCOMPARE(KeychainService::loadAPIKey(), std::optional<QString>(u"sk-newer"_s)); // at once
        QTRY_COMPARE(store->secrets.value(chatAccount), u"sk-newer"_s);
        QCOMPARE(store->writes.size(), 2);
        QCOMPARE(store->writes.first().second, u"sk-new"_s);

        // Loaded once per process.
        store->secrets.insert(chatAccount, u"changed elsewhere"_s);
        QCoro::waitFor(KeychainService::loadFromStore(store, 2s));
        QCOMPARE(KeychainService::loadAPIKey(), std::optional<QString>(u"sk-newer"_s));
        QVERIFY(!logText().contains(u"sk-"_s));
    }

    void unusableStoreKeepsKeysInMemory_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("hanging");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("no Secret Service")
            << false << false
            << u"[KeychainService] No Secret Service is reachable; API keys are kept in memory for this session only"_s;
        QTest::newRow("Secret Service hangs")
            << true << true
            << u"[KeychainService] The Secret Service did not answer within 0.2 s; API keys are kept in memory for this session only"_s;
    }

    void unusableStoreKeepsKeysInMemory()
    {
        QFETCH(bool, reachable);
        QFETCH(bool, hanging);
        QFETCH(QString, logLine);
        auto store = std::make_shared<FakeSecretStore>();
        store->reachable = reachable;
        store->hanging = hanging;
        store->secrets.insert(openAIAccount, u"sk-stored"_s);
        QCoro::waitFor(KeychainService::loadFromStore(store, 200ms));
        QVERIFY(!KeychainService::isPersistent());
        QVERIFY(logText().contains(logLine));

        KeychainService::saveOpenAIKey(u"sk-session"_s);
        QCOMPARE(KeychainService::loadOpenAIKey(), std::optional<QString>(u"sk-session"_s));
        // A store that answers late changes nothing and gets no writes.
        store->hanging = false;
        store->release();
        QTest::qWait(50);
        QCOMPARE(KeychainService::loadOpenAIKey(), std::optional<QString>(u"sk-session"_s));
        QVERIFY(store->writes.isEmpty());
        QVERIFY(!logText().contains(u"sk-"_s));
    }

    void keySavedDuringTheLoadWins()
    {
        auto store = std::make_shared<FakeSecretStore>();
        store->hanging = true;
        store->secrets = {{chatAccount, u"sk-stored-chat"_s}, {openAIAccount, u"sk-stored-open"_s}};
        auto load = KeychainService::loadFromStore(store, 5s);
        KeychainService::saveAPIKey(u"sk-typed"_s);
        store->hanging = false;
        store->release();
        QCoro::waitFor(std::move(load));
        QCOMPARE(KeychainService::loadAPIKey(), std::optional<QString>(u"sk-typed"_s));
        QCOMPARE(KeychainService::loadOpenAIKey(), std::optional<QString>(u"sk-stored-open"_s));
        QTRY_COMPARE(store->secrets.value(chatAccount), u"sk-typed"_s);
    }

    void failuresAreLoggedWithoutTheKey()
    {
        auto store = std::make_shared<FakeSecretStore>();
        store->failing = true;
        QCoro::waitFor(KeychainService::loadFromStore(store, 2s));
        QVERIFY(logText().contains(u"[KeychainService] Could not read \"openai-api-key\""_s));
        KeychainService::saveOpenAIKey(u"sk-secret-value"_s);
        QCOMPARE(KeychainService::loadOpenAIKey(), std::optional<QString>(u"sk-secret-value"_s));
        QTRY_VERIFY(
            logText().contains(u"[KeychainService] Could not store \"openai-api-key\" in the Secret Service"_s));
        QVERIFY(!logText().contains(u"sk-secret-value"_s));
    }
};

MQ_TEST_MAIN(TestKeychainService)
#include "tst_keychainservice.moc"
