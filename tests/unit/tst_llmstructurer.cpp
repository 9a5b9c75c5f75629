#include "AwaitTask.h"
#include "MockHttpServer.h"
#include "TestMain.h"

#include "foundation/DecodingError.h"
#include "foundation/NetworkError.h"
#include "foundation/Settings.h"
#include "polish/LLMStructurer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QString pirate = u"Write like a pirate."_s;
const QString dictionaryRules =
    u"## Personal Dictionary — Proper Noun Correction\nThe following terms are domain-specific vocabulary, proper nouns, or technical terms that the user uses frequently. If the transcription contains phonetically similar but incorrect words, correct them to match these terms:\n- Kubernetes\n- Qwen (pronounced: chwen)"_s;
const QString styleExamples =
    u"## Writing Style Reference\nThe following are examples of how the user's previous transcriptions were polished. Match this polishing style — use similar tone, formality level, and word choices:\n\nExample 1:\nInput: um hello there\nOutput: Hello there."_s;

std::optional<AppContext> contextNamed(const QString &name)
{
    if (name == u"none"_s)
        return std::nullopt;
    if (name == u"empty"_s)
        return AppContext{};
    if (name == u"chatApp"_s)
        return AppContext{u"Slack"_s, std::nullopt, std::nullopt};
    if (name == u"codeApp"_s)
        return AppContext{u"Visual Studio Code"_s, std::nullopt, std::nullopt};
    if (name == u"documentApp"_s)
        return AppContext{u"Mail"_s, std::nullopt, std::nullopt};
    if (name == u"otherApp"_s)
        return AppContext{u"Firefox"_s, std::nullopt, std::nullopt};
    if (name == u"surroundingOnly"_s)
        return AppContext{std::nullopt, u"Dear team,"_s, std::nullopt};
    if (name == u"allEmptyStrings"_s)
        return AppContext{u""_s, u""_s, u""_s};
    if (name == u"appAndSurrounding"_s)
        return AppContext{u"WeChat"_s, u"好的\n明天见"_s, std::nullopt};
    qFatal("unknown context");
}

std::optional<QString> modeNamed(const QString &name)
{
    if (name == u"noMode"_s)
        return std::nullopt;
    if (name == u"emptyMode"_s)
        return u""_s;
    return pirate;
}

// The messages of the one request the mock received.
QList<QPair<QString, QString>> sentMessages(const MockRequest &request)
{
    QList<QPair<QString, QString>> messages;
    for (const QJsonValue &value : QJsonDocument::fromJson(request.body).object().value(u"messages"_s).toArray())
        messages.append({value[u"role"_s].toString(), value[u"content"_s].toString()});
    return messages;
}

QByteArray openAIReply(const QString &content)
{
    const QJsonObject message{{u"content"_s, content}};
    return QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TestLLMStructurer : public QObject
{
    Q_OBJECT

    MockHttpServer *m_server = nullptr;

private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        m_server = new MockHttpServer(this);
        Settings::setValue(u"llmProvider"_s, u"openai"_s);
        Settings::setValue(u"openaiBaseURL"_s, m_server->url().toString());
    }

    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    void detectsLanguage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << u""_s << u"en-US"_s;
        QTest::newRow("kana only") << u"ひらがなカタカナ"_s << u"en-US"_s;
        QTest::newRow("hangul") << u"안녕하세요"_s << u"en-US"_s;
        QTest::newRow("full-width punctuation") << u"\uFF0C\u3002"_s << u"en-US"_s;
        QTest::newRow("extension A") << u"\u3400"_s << u"en-US"_s;
        QTest::newRow("compatibility ideograph") << u"\uF900"_s << u"en-US"_s;
        QTest::newRow("extension B outside the BMP") << u"\U00020000"_s << u"en-US"_s;
        QTest::newRow("first ideograph") << u"\u4E00"_s << u"zh"_s;
        QTest::newRow("last ideograph") << u"\u9FFF"_s << u"zh"_s;
        QTest::newRow("one ideograph in English") << u"Sounds \u597D to me"_s << u"zh"_s;
        QTest::newRow("English") << u"Hello world"_s << u"en-US"_s;
    }

    void detectsLanguage()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LLMStructurer::detectLanguageFromText(text), expected);
    }

    // Each digest is of the full prompt assembled independently from the fixed texts.
    void systemPromptDigests_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("context");
        QTest::addColumn<bool>("extras");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("zh/noMode/none/plain")
            << u"zh"_s << u"noMode"_s << u"none"_s << false
            << QByteArray("abb92a3d59090b65dc8f55ef252d6dd608aafd265a744930bb3a0654d5a7819e");
        QTest::newRow("zh/noMode/empty/plain")
            << u"zh"_s << u"noMode"_s << u"empty"_s << false
            << QByteArray("abb92a3d59090b65dc8f55ef252d6dd608aafd265a744930bb3a0654d5a7819e");
        QTest::newRow("zh/noMode/chatApp/plain")
            << u"zh"_s << u"noMode"_s << u"chatApp"_s << false
            << QByteArray("3960fa39a629f640aa158c96d0765f3ebce519d8d7610f4ef45fd763faa311dd");
        QTest::newRow("zh/noMode/codeApp/plain")
            << u"zh"_s << u"noMode"_s << u"codeApp"_s << false
            << QByteArray("5b155d8a2278303c4134c741098fd322a010129f8e4493b112cbb2bfe4803689");
        QTest::newRow("zh/noMode/documentApp/plain")
            << u"zh"_s << u"noMode"_s << u"documentApp"_s << false
            << QByteArray("29e8c76cd2caf6e83c343e4426437a7edca8c61b959cee860ff4291b8f0c5832");
        QTest::newRow("zh/noMode/otherApp/plain")
            << u"zh"_s << u"noMode"_s << u"otherApp"_s << false
            << QByteArray("e27e409df948c84cad1378130517e0732ee1063d0dea189af9852f8908a04e20");
        QTest::newRow("zh/noMode/surroundingOnly/plain")
            << u"zh"_s << u"noMode"_s << u"surroundingOnly"_s << false
            << QByteArray("b296b461f0a649a0fc1e91662afc9c02df3e09a65348890aa4cef294d3a1c8e9");
        QTest::newRow("zh/noMode/allEmptyStrings/plain")
            << u"zh"_s << u"noMode"_s << u"allEmptyStrings"_s << false
            << QByteArray("ca49fe6f66879ae567b24c47eaace2072f6bde9c907f32d589a1a81aff9b581b");
        QTest::newRow("zh/noMode/appAndSurrounding/plain")
            << u"zh"_s << u"noMode"_s << u"appAndSurrounding"_s << false
            << QByteArray("69d21da0fc7afd657c155091d31864ec499b2fb4985e63dc2cf19a9b0361db4e");
        QTest::newRow("en-US/noMode/none/plain")
            << u"en-US"_s << u"noMode"_s << u"none"_s << false
            << QByteArray("22f1f9ea9036897f99844b57fa5ce199158946963a928af93c381bfedb4d59b5");
        QTest::newRow("en-US/noMode/empty/plain")
            << u"en-US"_s << u"noMode"_s << u"empty"_s << false
            << QByteArray("22f1f9ea9036897f99844b57fa5ce199158946963a928af93c381bfedb4d59b5");
        QTest::newRow("en-US/noMode/chatApp/plain")
            << u"en-US"_s << u"noMode"_s << u"chatApp"_s << false
            << QByteArray("5b9d9edd34d402f5afb4e4ea858c1bb34c1f476f60db1e16c460706588d89a8a");
        QTest::newRow("en-US/noMode/codeApp/plain")
            << u"en-US"_s << u"noMode"_s << u"codeApp"_s << false
            << QByteArray("5c3089ce48823c14ff67d2dd468bebc085b618d7348aeb8ffabab3271ba3699e");
        QTest::newRow("en-US/noMode/documentApp/plain")
            << u"en-US"_s << u"noMode"_s << u"documentApp"_s << false
            << QByteArray("255693ec44e29e7b74b6d04e06102da0348bd4caf40d2dbac559d5d1c0577518");
        QTest::newRow("en-US/noMode/otherApp/plain")
            << u"en-US"_s << u"noMode"_s << u"otherApp"_s << false
            << QByteArray("1d393cfed825a72eac381d790eb06976b525357f687b60c9203b1b3c1c036dec");
        QTest::newRow("en-US/noMode/surroundingOnly/plain")
            << u"en-US"_s << u"noMode"_s << u"surroundingOnly"_s << false
            << QByteArray("6a78011b71db760b0a3a223cd7eb2267a5b30f74b904dbfb575c518b723fb3de");
        QTest::newRow("en-US/noMode/allEmptyStrings/plain")
            << u"en-US"_s << u"noMode"_s << u"allEmptyStrings"_s << false
            << QByteArray("68cfc5d3f36fb131aa33985a0dea793f7a604ad1442080d8b792458c7a49e66a");
        QTest::newRow("en-US/noMode/appAndSurrounding/plain")
            << u"en-US"_s << u"noMode"_s << u"appAndSurrounding"_s << false
            << QByteArray("3246a0121a398d08bfeab942e63c50fac16461fc7c7ccf6431c8489361beb72d");
        QTest::newRow("en-GB/noMode/none/plain")
            << u"en-GB"_s << u"noMode"_s << u"none"_s << false
            << QByteArray("1eee44efd31f922304aa610f0fed991ba603cb28a8506dd4faa14958b9107958");
        QTest::newRow("en-GB/noMode/empty/plain")
            << u"en-GB"_s << u"noMode"_s << u"empty"_s << false
            << QByteArray("1eee44efd31f922304aa610f0fed991ba603cb28a8506dd4faa14958b9107958");
        QTest::newRow("en-GB/noMode/chatApp/plain")
            << u"en-GB"_s << u"noMode"_s << u"chatApp"_s << false
            << QByteArray("4a5f71ae8fbcc96f412693b0dcb8466723c8164d7656d6094649bc0526376eab");
        QTest::newRow("en-GB/noMode/codeApp/plain")
            << u"en-GB"_s << u"noMode"_s << u"codeApp"_s << false
            << QByteArray("b25ed8019cf9071eec6ada23adf143bcb0cf401f23e4aac604d3934700c381de");
        QTest::newRow("en-GB/noMode/documentApp/plain")
            << u"en-GB"_s << u"noMode"_s << u"documentApp"_s << false
            << QByteArray("98469736615ec5daef2eafac763b3e0aa1f7d3a9c5ec045ee9ce51667ead945f");
        QTest::newRow("en-GB/noMode/otherApp/plain")
            << u"en-GB"_s << u"noMode"_s << u"otherApp"_s << false
            << QByteArray("3ad362ed5a830e278e37166afb93e7563f436b42aaade418f879f8fb6f1d88e0");
        QTest::newRow("en-GB/noMode/surroundingOnly/plain")
            << u"en-GB"_s << u"noMode"_s << u"surroundingOnly"_s << false
            << QByteArray("53f0170ccf14de817c7745ace1e9e48de84f8e5832516ce656c5c18df189f0a4");
        QTest::newRow("en-GB/noMode/allEmptyStrings/plain")
            << u"en-GB"_s << u"noMode"_s << u"allEmptyStrings"_s << false
            << QByteArray("599219b440eadf2a5c79352acad03178c8d8b8137cfe567bcf79e37fa5504f50");
        QTest::newRow("en-GB/noMode/appAndSurrounding/plain")
            << u"en-GB"_s << u"noMode"_s << u"appAndSurrounding"_s << false
            << QByteArray("e6325212bfa4ff3f55df076f9354576938dd973d7c765de9ed969e04a208ca16");
        QTest::newRow("auto/noMode/none/plain")
            << u"auto"_s << u"noMode"_s << u"none"_s << false
            << QByteArray("22f1f9ea9036897f99844b57fa5ce199158946963a928af93c381bfedb4d59b5");
        QTest::newRow("auto/noMode/empty/plain")
            << u"auto"_s << u"noMode"_s << u"empty"_s << false
            << QByteArray("22f1f9ea9036897f99844b57fa5ce199158946963a928af93c381bfedb4d59b5");
        QTest::newRow("auto/noMode/chatApp/plain")
            << u"auto"_s << u"noMode"_s << u"chatApp"_s << false
            << QByteArray("5b9d9edd34d402f5afb4e4ea858c1bb34c1f476f60db1e16c460706588d89a8a");
        QTest::newRow("auto/noMode/codeApp/plain")
            << u"auto"_s << u"noMode"_s << u"codeApp"_s << false
            << QByteArray("5c3089ce48823c14ff67d2dd468bebc085b618d7348aeb8ffabab3271ba3699e");
        QTest::newRow("auto/noMode/documentApp/plain")
            << u"auto"_s << u"noMode"_s << u"documentApp"_s << false
            << QByteArray("255693ec44e29e7b74b6d04e06102da0348bd4caf40d2dbac559d5d1c0577518");
        QTest::newRow("auto/noMode/otherApp/plain")
            << u"auto"_s << u"noMode"_s << u"otherApp"_s << false
            << QByteArray("1d393cfed825a72eac381d790eb06976b525357f687b60c9203b1b3c1c036dec");
        QTest::newRow("auto/noMode/surroundingOnly/plain")
            << u"auto"_s << u"noMode"_s << u"surroundingOnly"_s << false
            << QByteArray("6a78011b71db760b0a3a223cd7eb2267a5b30f74b904dbfb575c518b723fb3de");
        QTest::newRow("auto/noMode/allEmptyStrings/plain")
            << u"auto"_s << u"noMode"_s << u"allEmptyStrings"_s << false
            << QByteArray("68cfc5d3f36fb131aa33985a0dea793f7a604ad1442080d8b792458c7a49e66a");
        QTest::newRow("auto/noMode/appAndSurrounding/plain")
            << u"auto"_s << u"noMode"_s << u"appAndSurrounding"_s << false
            << QByteArray("3246a0121a398d08bfeab942e63c50fac16461fc7c7ccf6431c8489361beb72d");
        QTest::newRow("empty/noMode/none/plain")
            << u""_s << u"noMode"_s << u"none"_s << false
            << QByteArray("22f1f9ea9036897f99844b57fa5ce199158946963a928af93c381bfedb4d59b5");
        QTest::newRow("empty/noMode/empty/plain")
            << u""_s << u"noMode"_s << u"empty"_s << false
            << QByteArray("22f1f9ea9036897f99844b57fa5ce199158946963a928af93c381bfedb4d59b5");
        QTest::newRow("empty/noMode/chatApp/plain")
            << u""_s << u"noMode"_s << u"chatApp"_s << false
            << QByteArray("5b9d9edd34d402f5afb4e4ea858c1bb34c1f476f60db1e16c460706588d89a8a");
        QTest::newRow("empty/noMode/codeApp/plain")
            << u""_s << u"noMode"_s << u"codeApp"_s << false
            << QByteArray("5c3089ce48823c14ff67d2dd468bebc085b618d7348aeb8ffabab3271ba3699e");
        QTest::newRow("empty/noMode/documentApp/plain")
            << u""_s << u"noMode"_s << u"documentApp"_s << false
            << QByteArray("255693ec44e29e7b74b6d04e06102da0348bd4caf40d2dbac559d5d1c0577518");
        QTest::newRow("empty/noMode/otherApp/plain")
            << u""_s << u"noMode"_s << u"otherApp"_s << false
            << QByteArray("1d393cfed825a72eac381d790eb06976b525357f687b60c9203b1b3c1c036dec");
        QTest::newRow("empty/noMode/surroundingOnly/plain")
            << u""_s << u"noMode"_s << u"surroundingOnly"_s << false
            << QByteArray("6a78011b71db760b0a3a223cd7eb2267a5b30f74b904dbfb575c518b723fb3de");
        QTest::newRow("empty/noMode/allEmptyStrings/plain")
            << u""_s << u"noMode"_s << u"allEmptyStrings"_s << false
            << QByteArray("68cfc5d3f36fb131aa33985a0dea793f7a604ad1442080d8b792458c7a49e66a");
        QTest::newRow("empty/noMode/appAndSurrounding/plain")
            << u""_s << u"noMode"_s << u"appAndSurrounding"_s << false
            << QByteArray("3246a0121a398d08bfeab942e63c50fac16461fc7c7ccf6431c8489361beb72d");
        QTest::newRow("zh/emptyMode/none/plain")
            << u"zh"_s << u"emptyMode"_s << u"none"_s << false
            << QByteArray("eda4271dc57278c56ca7a3973a0d6d60ca2e8270c40d8a0223e472880511b961");
        QTest::newRow("zh/emptyMode/none/extras")
            << u"zh"_s << u"emptyMode"_s << u"none"_s << true
            << QByteArray("9b41464489e17a6598e34b17a961496aedd256b2a4cb5991c903330468a5d155");
        QTest::newRow("zh/emptyMode/codeApp/plain")
            << u"zh"_s << u"emptyMode"_s << u"codeApp"_s << false
            << QByteArray("d0e07d74a27c1a4ae159beb51d550c7b6ea7f3ceabf1620a6f78fb7f6a03598d");
        QTest::newRow("zh/emptyMode/codeApp/extras")
            << u"zh"_s << u"emptyMode"_s << u"codeApp"_s << true
            << QByteArray("8c23f4132a66e62bdb0f69470b1e8236b13889ea0e7bc7f1b9427d72b2b71eb5");
        QTest::newRow("zh/customMode/none/plain")
            << u"zh"_s << u"customMode"_s << u"none"_s << false
            << QByteArray("07075aa3ab4fca2c82b99701f960b70731a511940525725df76da71b14397034");
        QTest::newRow("zh/customMode/none/extras")
            << u"zh"_s << u"customMode"_s << u"none"_s << true
            << QByteArray("3dfb27e989317c36c81260ba4e50f5f923564b5e50ef6e0ae56f3c75c2757369");
        QTest::newRow("zh/customMode/codeApp/plain")
            << u"zh"_s << u"customMode"_s << u"codeApp"_s << false
            << QByteArray("7bfe75cbbfbaf8c0db81594297f9ffeae8317e829b2b9f12561aaf1d1633ef69");
        QTest::newRow("zh/customMode/codeApp/extras")
            << u"zh"_s << u"customMode"_s << u"codeApp"_s << true
            << QByteArray("a955c26d4d71a3c9c289c91c679d3221d747df0cb6dbe83e59b22ce6a034d11f");
        QTest::newRow("en-US/emptyMode/none/plain")
            << u"en-US"_s << u"emptyMode"_s << u"none"_s << false
            << QByteArray("71fed4a4d75fa83159d50f6d9e4d9e0bed633187a45cf2a43c16b60db9ce634c");
        QTest::newRow("en-US/emptyMode/none/extras")
            << u"en-US"_s << u"emptyMode"_s << u"none"_s << true
            << QByteArray("7c1038180113cfa2a8f59b8b378d4619d1a35af2a7e8303562003dd3e440d4d4");
        QTest::newRow("en-US/emptyMode/codeApp/plain")
            << u"en-US"_s << u"emptyMode"_s << u"codeApp"_s << false
            << QByteArray("3407ca011f300ed1b34f3c739433527c93c3fb09781547db790953bf6aa49f90");
        QTest::newRow("en-US/emptyMode/codeApp/extras")
            << u"en-US"_s << u"emptyMode"_s << u"codeApp"_s << true
            << QByteArray("fd921022c62422808ce3cebf15c1f80d9f09c7c61b9ea9387154ecec4e1e0b7c");
        QTest::newRow("en-US/customMode/none/plain")
            << u"en-US"_s << u"customMode"_s << u"none"_s << false
            << QByteArray("e3a08ab0d44a6e5d02c9a96e4dddb8e2c63dc50d6e6ef4f43c90235d50a55c28");
        QTest::newRow("en-US/customMode/none/extras")
            << u"en-US"_s << u"customMode"_s << u"none"_s << true
            << QByteArray("304859bcf1058a1c23ca5d9bb1ef1b4a53414076b210259604ac3fb48868b485");
        QTest::newRow("en-US/customMode/codeApp/plain")
            << u"en-US"_s << u"customMode"_s << u"codeApp"_s << false
            << QByteArray("8f8f123c27e34d026cbafa9ecbbb8ea87f095b085c693f04e9d1d8f50ccf1b43");
        QTest::newRow("en-US/customMode/codeApp/extras")
            << u"en-US"_s << u"customMode"_s << u"codeApp"_s << true
            << QByteArray("d4c2218b3af51f51bdbe85d255842b6b83a92ad4719544c1270b798f14cb3e40");
    }

    void systemPromptDigests()
    {
        QFETCH(QString, language);
        QFETCH(QString, mode);
        QFETCH(QString, context);
        QFETCH(bool, extras);
        QFETCH(QByteArray, digest);
        const QString prompt = LLMStructurer::buildSystemPrompt(language, modeNamed(mode), contextNamed(context),
                                                                extras ? std::optional(dictionaryRules) : std::nullopt,
                                                                extras ? std::optional(styleExamples) : std::nullopt);
        const QByteArray actual = QCryptographicHash::hash(prompt.toUtf8(), QCryptographicHash::Sha256).toHex();
        if (actual != digest)
            qWarning().noquote() << prompt;
        QCOMPARE(actual, digest);
    }

    void plainPromptHasFourParts()
    {
        const QStringList parts =
            LLMStructurer::buildSystemPrompt(u"en-US"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                .split(u"\n\n"_s);
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0], u"You are a text polishing assistant."_s);
        QVERIFY(parts[1].startsWith(u"## Speech Correction (mandatory)\nThe transcribed text"_s));
        QCOMPARE(parts[1].count(u'\n'), 9);
        QVERIFY(parts[1].contains(u"\n  e.g. \"Send it to John, no wait, to Mike\" → \"Send it to Mike\"\n"_s));
        QVERIFY(parts[2].contains(u"American English spelling"_s));
        QCOMPARE(parts[3], u"Return ONLY the polished text with no explanations or commentary."_s);
    }

    void contextPartOfACodeApplication()
    {
        const QString prompt = LLMStructurer::buildSystemPrompt(
            u"en-US"_s, u"M"_s, AppContext{u"Visual Studio Code"_s, std::nullopt, std::nullopt}, std::nullopt,
            std::nullopt);
        QVERIFY(prompt.endsWith(
            u"\n\nM\n\n\n---\n## Current Context\n- Application: Visual Studio Code\n\nPolishing level: MINIMAL — "
            u"preserve technical content exactly.\nOnly apply speech corrections. Keep all technical terms, code "
            u"snippets, and formatting as-is.\n\nReturn ONLY the polished text with no explanations or commentary."_s));
    }

    // structure() detects the language of the text itself, not of the mode.
    void structureSendsPromptAndText()
    {
        m_server->enqueue(MockResponse::json(200, openAIReply(u" 发给李四。 "_s)));
        const QString text = u"  发给张三，不对，发给李四 \n"_s;
        const QString result = awaitTask(
            LLMStructurer::structure({.text = text, .apiKey = u"sk-1"_s, .model = u"gpt-x"_s, .systemPrompt = pirate}));
        QCOMPARE(result, u"发给李四。"_s);
        QCOMPARE(m_server->requests().size(), 1);
        const auto messages = sentMessages(m_server->requests().first());
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].first, u"system"_s);
        QCOMPARE(messages[0].second,
                 LLMStructurer::buildSystemPrompt(u"zh"_s, pirate, std::nullopt, std::nullopt, std::nullopt));
        QVERIFY(messages[0].second.contains(
            u"- 数字口语转书面格式（\"两百块\" → \"200元\"，\"一千五\" → \"1500\"）\n\n"_s + pirate + u"\n\n"_s));
        QCOMPARE(messages[1], qMakePair(u"user"_s, text));
        QCOMPARE(QJsonDocument::fromJson(m_server->requests().first().body)[u"model"_s].toString(), u"gpt-x"_s);
    }

    void editRequest_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("withRules");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("expectedSystem");
        QTest::addColumn<QString>("expectedUser");
        const QString english = u"Original text:\nteh cat\n\nInstruction:\nfix it"_s;
        const QString chinese = u"原始文本：\nteh cat\n\n编辑指令：\nfix it"_s;
        const QString tail =
            u"\n\nAdapt your output's tone, format and terminology to match the application and existing text."_s;
        QTest::newRow("plain prompt unchanged") << u"en-US"_s << false << u"none"_s << u"EDIT"_s << english;
        QTest::newRow("en-GB uses the English labels") << u"en-GB"_s << false << u"none"_s << u"EDIT"_s << english;
        QTest::newRow("auto uses the English labels") << u"auto"_s << false << u"none"_s << u"EDIT"_s << english;
        QTest::newRow("zh labels") << u"zh"_s << false << u"none"_s << u"EDIT"_s << chinese;
        QTest::newRow("context without items adds nothing") << u"zh"_s << false << u"empty"_s << u"EDIT"_s << chinese;
        QTest::newRow("rules") << u"en-US"_s << true << u"none"_s << u"EDIT\n\n"_s + dictionaryRules << english;
        QTest::newRow("rules and context, no level")
            << u"en-US"_s << true << u"appAndSurrounding"_s
            << u"EDIT\n\n"_s + dictionaryRules +
                   u"\n---\n## Current Context\n- Application: WeChat\n- Surrounding text in the input field:\n\"\"\"\n"
                   u"好的\n明天见\n\"\"\""_s +
                   tail
            << english;
        QTest::newRow("empty strings count as held")
            << u"zh"_s << false << u"allEmptyStrings"_s
            << u"EDIT\n---\n## Current Context\n- Application: \n- Surrounding text in the input field:\n\"\"\"\n\n"
               u"\"\"\"\n- Selected text:\n\"\"\"\n\n\"\"\""_s +
                   tail
            << chinese;
    }

    void editRequest()
    {
        QFETCH(QString, language);
        QFETCH(bool, withRules);
        QFETCH(QString, context);
        QFETCH(QString, expectedSystem);
        QFETCH(QString, expectedUser);
        m_server->enqueue(MockResponse::json(200, openAIReply(u"the cat"_s)));
        const QString result = awaitTask(LLMStructurer::edit({
            .text = u"teh cat"_s,
            .instruction = u"fix it"_s,
            .apiKey = u"sk-1"_s,
            .model = u"gpt-x"_s,
            .systemPrompt = u"EDIT"_s,
            .language = language,
            .appContext = contextNamed(context),
            .dictionaryRules = withRules ? std::optional(dictionaryRules) : std::nullopt,
        }));
        QCOMPARE(result, u"the cat"_s);
        QCOMPARE(m_server->requests().size(), 1);
        const auto messages = sentMessages(m_server->requests().first());
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0], qMakePair(u"system"_s, expectedSystem));
        QCOMPARE(messages[1], qMakePair(u"user"_s, expectedUser));
    }

    // An empty reply must not replace the user's words with nothing.
    void emptyReplyIsAFailure_data()
    {
        QTest::addColumn<bool>("isEdit");
        QTest::addColumn<QString>("reply");
        QTest::newRow("structure, empty") << false << u""_s;
        QTest::newRow("structure, white space") << false << u" \n\t "_s;
        QTest::newRow("edit, empty") << true << u""_s;
        QTest::newRow("edit, white space") << true << u"\n\n"_s;
    }

    void emptyReplyIsAFailure()
    {
        QFETCH(bool, isEdit);
        QFETCH(QString, reply);
        m_server->enqueue(MockResponse::json(200, openAIReply(reply)));
        QCoro::Task<QString> task =
            isEdit ? LLMStructurer::edit({.text = u"text"_s,
                                          .instruction = u"shorter"_s,
                                          .apiKey = u"k"_s,
                                          .model = u"m"_s,
                                          .systemPrompt = u"EDIT"_s,
                                          .language = u"en-US"_s})
                   : LLMStructurer::structure(
                         {.text = u"text"_s, .apiKey = u"k"_s, .model = u"m"_s, .systemPrompt = u""_s});
        try {
            awaitTask(std::move(task));
            QFAIL("an empty reply was accepted");
        } catch (const LLMStructurer::LLMError &error) {
            QCOMPARE(error.kind(), LLMStructurer::LLMError::Kind::emptyResponse);
            QCOMPARE(error.errorDescription(), u"LLM returned empty response"_s);
        }
    }

    void failuresPassThroughUnchanged()
    {
        m_server->enqueue(MockResponse::text(503, "overloaded"));
        try {
            awaitTask(LLMStructurer::structure(
                {.text = u"text"_s, .apiKey = u"k"_s, .model = u"m"_s, .systemPrompt = u""_s}));
            QFAIL("no failure");
        } catch (const LLMStructurer::LLMError &error) {
            QCOMPARE(error.kind(), LLMStructurer::LLMError::Kind::apiError);
            QCOMPARE(error.errorDescription(), u"LLM API error (503): overloaded"_s);
        }
        m_server->enqueue(MockResponse::json(200, "{\"choices\":[{}]}"));
        const EditRequest edit{.text = u"t"_s,
                               .instruction = u"i"_s,
                               .apiKey = u"k"_s,
                               .model = u"m"_s,
                               .systemPrompt = u"E"_s,
                               .language = u"zh"_s};
        QVERIFY_THROWS_EXCEPTION(DecodingError, awaitTask(LLMStructurer::edit(edit)));
        QCOMPARE(m_server->requests().size(), 2);
    }
};

MQ_TEST_MAIN(TestLLMStructurer)
#include "tst_llmstructurer.moc"
