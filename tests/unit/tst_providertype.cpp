#include "TestMain.h"

#include "PageDriver.h"
#include "foundation/Settings.h"
#include "models/ProviderType.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ProviderType)

/// The chat services' addresses as their rows give them: the service's own, or the one its
/// setting points to.
class TestProviderType : public QObject
{
    Q_OBJECT
    const QStringList m_keys{u"openaiBaseURL"_s, u"deepseekBaseURL"_s, u"claudeBaseURL"_s, u"ollamaEndpoint"_s};

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        for (const QString &key : m_keys)
            Settings::remove(key);
    }

    void addresses_data()
    {
        QTest::addColumn<ProviderType>("provider");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("list"); // empty: no list of the usual kind
        QTest::newRow("OpenAI, nothing stored: its own address")
            << ProviderType::openai << QVariantMap{} << u"https://api.openai.com/v1/chat/completions"_s
            << u"https://api.openai.com/v1/models"_s;
        QTest::newRow("DeepSeek: no version in its paths")
            << ProviderType::deepseek << QVariantMap{} << u"https://api.deepseek.com/chat/completions"_s
            << u"https://api.deepseek.com/models"_s;
        QTest::newRow("Claude: messages, and a list asked in one page")
            << ProviderType::claude << QVariantMap{} << u"https://api.anthropic.com/v1/messages"_s
            << u"https://api.anthropic.com/v1/models?limit=1000"_s;
        QTest::newRow("Ollama: the local server, no /models list")
            << ProviderType::ollama << QVariantMap{} << u"http://localhost:11434/v1/chat/completions"_s << QString();
        QTest::newRow("a stored address with blanks and a path: trimmed, the path kept")
            << ProviderType::openai << QVariantMap{{u"openaiBaseURL"_s, u" http://127.0.0.1:8080/proxy/ "_s}}
            << u"http://127.0.0.1:8080/proxy/v1/chat/completions"_s << u"http://127.0.0.1:8080/proxy/v1/models"_s;
        QTest::newRow("an all-blank address counts as none")
            << ProviderType::claude << QVariantMap{{u"claudeBaseURL"_s, u"  "_s}}
            << u"https://api.anthropic.com/v1/messages"_s << u"https://api.anthropic.com/v1/models?limit=1000"_s;
        QTest::newRow("another service's setting changes nothing")
            << ProviderType::deepseek << QVariantMap{{u"openaiBaseURL"_s, u"http://127.0.0.1:9"_s}}
            << u"https://api.deepseek.com/chat/completions"_s << u"https://api.deepseek.com/models"_s;
    }

    void addresses()
    {
        QFETCH(ProviderType, provider);
        QFETCH(QVariantMap, stored);
        QFETCH(QString, chat);
        QFETCH(QString, list);
        PageDriver::applySettings(stored);
        QCOMPARE(ProviderTypes::chatUrl(provider).toString(), chat);
        const std::optional<QUrl> listUrl = ProviderTypes::modelListUrl(provider);
        QCOMPARE(listUrl ? listUrl->toString() : QString(), list);
    }
};

MQ_TEST_MAIN(TestProviderType)
#include "tst_providertype.moc"
