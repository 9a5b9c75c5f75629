#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "services/KeychainService.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString chatKey = u"sk-chat ä ✓"_s;
const QString openAIKey = u"  sk-open-with-spaces \n"_s;

std::shared_ptr<KeyringSecretStore> realStore()
{
    return std::make_shared<KeyringSecretStore>(QString::fromLatin1(KeychainService::serviceName));
}

int childMain(const QString &mode)
{
    auto store = realStore();
    QCoro::waitFor(KeychainService::loadFromStore(store, 10s));
    if (!KeychainService::isPersistent())
        return 10;
    if (mode == u"write"_s) {
        KeychainService::saveAPIKey(chatKey);
        KeychainService::saveOpenAIKey(openAIKey);
        KeychainService::saveAssemblyAIKey(QString());
        // Wait until the keyring holds what the cache holds.
        const bool written = QTest::qWaitFor(
            [&] {
                return QCoro::waitFor(store->read(u"openai-api-key"_s)) == std::optional(openAIKey) &&
                       QCoro::waitFor(store->read(u"api-key"_s)) == std::optional(chatKey);
            },
            15000);
        return written ? 0 : 11;
    }
    if (mode == u"read"_s) {
        int failures = 0;
        failures += KeychainService::loadAPIKey() == std::optional(chatKey) ? 0 : 1;
        failures += KeychainService::loadOpenAIKey() == std::optional(openAIKey) ? 0 : 2;
        failures += KeychainService::loadAssemblyAIKey() == std::nullopt ? 0 : 4;
        return failures;
    }
    return 2;
}

} // namespace

class TestKeyring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keysRoundTripThroughTheSecretService()
    {
        QVERIFY(QCoro::waitFor(realStore()->isReachable()));
        QByteArray output;
        QCOMPARE(runTestChild(u"write"_s, &output, 60000), 0);
        QVERIFY(!output.contains("sk-chat"));
        QVERIFY(!output.contains("sk-open"));
        QCOMPARE(runTestChild(u"read"_s, &output, 60000), 0);
        QVERIFY(!FileLogger::shared().readLog().contains(u"sk-"_s));
    }

    void missingEntryReadsAsNothing()
    {
        QCOMPARE(QCoro::waitFor(realStore()->read(u"no-such-account-%1"_s.arg(QCoreApplication::applicationPid()))),
                 std::nullopt);
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestKeyring, childMain)
#include "tst_keyring.moc"
