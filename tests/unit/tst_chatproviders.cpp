#include "AwaitTask.h"
#include "MockHttpServer.h"
#include "ServiceDoubles.h"
#include "TestMain.h"

#include "foundation/DecodingError.h"
#include "foundation/NetworkError.h"
#include "foundation/ServiceRequest.h"
#include "foundation/Settings.h"
#include "polish/ClaudeProvider.h"
#include "polish/LLMStructurer.h"
#include "polish/OpenAICompatibleProvider.h"
#include "polish/ProviderFactory.h"
#include "polish/QuickAnswer.h"
#include "polish/RefusedParameters.h"
#include "services/KeychainService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QScopeGuard>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(MockResponse)

namespace {

// What a call ended with: the text, or the kind of failure with its details.
struct Outcome
{
    QString kind; // "ok", "apiError", "invalidResponse", "emptyResponse", "modelNotFound", "network", "decoding"
    QString text; // the reply, or the error's description
    int status = 0;
    int networkCode = 0;
};

Outcome run(QCoro::Task<QString> &&task)
{
    Outcome outcome;
    try {
        outcome.text = awaitTask(std::move(task));
        outcome.kind = u"ok"_s;
    } catch (const LLMStructurer::LLMError &error) {
        switch (error.kind()) {
        case LLMStructurer::LLMError::Kind::apiError:
            outcome.kind = u"apiError"_s;
            break;
        case LLMStructurer::LLMError::Kind::invalidResponse:
            outcome.kind = u"invalidResponse"_s;
            break;
        case LLMStructurer::LLMError::Kind::emptyResponse:
            outcome.kind = u"emptyResponse"_s;
            break;
        case LLMStructurer::LLMError::Kind::modelNotFound:
            outcome.kind = u"modelNotFound"_s;
            break;
        }
        outcome.text = error.errorDescription();
        outcome.status = error.statusCode();
    } catch (const NetworkError &error) {
        outcome.kind = u"network"_s;
        outcome.text = error.errorDescription();
        outcome.networkCode = error.code();
    } catch (const DecodingError &error) {
        outcome.kind = u"decoding"_s;
        outcome.text = error.errorDescription();
    }
    return outcome;
}

const QList<ChatMessage> twoMessages{{u"system"_s, u"Be brief."_s}, {u"user"_s, u"héllo \"world\"\n"_s}};

const QByteArray okOpenAIReply =
    "{\"id\":\"x\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":\"Done.\"}}]}";
const QByteArray okClaudeReply = "{\"id\":\"x\",\"content\":[{\"type\":\"text\",\"text\":\"Done.\"}]}";
const QString storedChatKey = u"sk-ant-api03-stored-chat-key-0123"_s;

/// The next start of the app: one polishing request to Claude's default, which refuses the
/// thinking switch as the service does. Ends with the number of requests it took.
int nextStart(const QString &mode)
{
    if (mode != u"next-start"_s)
        return 100;
    Settings::initialize();
    MockHttpServer server;
    server.setDefaultResponse(MockResponse::json(200, okClaudeReply));
    Settings::setValue(u"claudeBaseURL"_s, server.url().toString());
    const std::unique_ptr<LLMProvider> service = ProviderFactory::provider(ProviderType::claude);
    if (run(service->complete(twoMessages, u"claude-sonnet-4-6"_s, u"sk-1"_s)).kind != u"ok"_s)
        return 101;
    return int(server.requests().size());
}

/// Writes the refusals file as an earlier start left it.
bool writeRefusals(const QByteArray &content)
{
    QFile file(RefusedParameters::filePath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

class TestChatProviders : public QObject
{
    Q_OBJECT

    MockHttpServer *m_server = nullptr;

    QString mockBase() const { return m_server->url().toString(); }

private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        m_server = new MockHttpServer(this);
        Settings::setValue(u"openaiBaseURL"_s, mockBase());
        Settings::setValue(u"deepseekBaseURL"_s, mockBase());
        Settings::setValue(u"claudeBaseURL"_s, mockBase());
        Settings::setValue(u"ollamaEndpoint"_s, mockBase());
        KeychainService::clearCache();
        KeychainService::saveAPIKey(storedChatKey);
        QuickAnswer::forgetRefusalsForTesting();
    }

    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    void factoryFollowsTheStoredProvider_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expectedType");
        QTest::addColumn<bool>("isClaude");
        QTest::newRow("absent") << QVariant() << u"openai"_s << false;
        QTest::newRow("empty") << QVariant(u""_s) << u"openai"_s << false;
        QTest::newRow("display name") << QVariant(u"OpenAI"_s) << u"openai"_s << false;
        QTest::newRow("wrong case") << QVariant(u"Claude"_s) << u"openai"_s << false;
        QTest::newRow("not text") << QVariant(true) << u"openai"_s << false;
        QTest::newRow("deepseek") << QVariant(u"deepseek"_s) << u"deepseek"_s << false;
        QTest::newRow("ollama") << QVariant(u"ollama"_s) << u"ollama"_s << false;
        QTest::newRow("claude") << QVariant(u"claude"_s) << u"claude"_s << true;
    }

    void factoryFollowsTheStoredProvider()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expectedType);
        QFETCH(bool, isClaude);
        if (stored.isValid())
            Settings::setValue(u"llmProvider"_s, stored);
        const std::unique_ptr<LLMProvider> provider = ProviderFactory::current();
        QCOMPARE(ProviderTypes::rawValue(provider->providerType()), expectedType);
        QCOMPARE(dynamic_cast<ClaudeProvider *>(provider.get()) != nullptr, isClaude);
        QCOMPARE(dynamic_cast<OpenAICompatibleProvider *>(provider.get()) != nullptr, !isClaude);
    }

    void openAIFormatRequest_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("ollamaEndpoint"); // "" keeps the mock's address without a slash
        QTest::addColumn<QVariant>("apiKey");
        QTest::addColumn<QByteArray>("expectedPath");
        QTest::addColumn<QByteArray>("expectedAuthorization"); // empty: none sent
        QTest::addColumn<QByteArray>("noThinking");            // the end of the body, after "model"
        const QByteArray effort = ",\"reasoning_effort\":\"none\"}";
        QTest::newRow("openai with key, asking not to think")
            << u"openai"_s << QString() << QVariant(u"sk-open"_s) << QByteArray("/v1/chat/completions")
            << QByteArray("Bearer sk-open") << effort;
        QTest::newRow("openai without key")
            << u"openai"_s << QString() << QVariant() << QByteArray("/v1/chat/completions") << QByteArray() << effort;
        QTest::newRow("deepseek has no version segment and its own switch")
            << u"deepseek"_s << QString() << QVariant(u"sk-deep"_s) << QByteArray("/chat/completions")
            << QByteArray("Bearer sk-deep") << QByteArray(",\"thinking\":{\"type\":\"disabled\"}}");
        QTest::newRow("ollama never gets the key") << u"ollama"_s << QString() << QVariant(u"sk-secret"_s)
                                                   << QByteArray("/v1/chat/completions") << QByteArray() << effort;
        // The HTTP layer merges the doubled "/" that a typed trailing slash gives.
        QTest::newRow("ollama endpoint with trailing slash")
            << u"ollama"_s << u"/"_s << QVariant(u"sk-secret"_s) << QByteArray("/v1/chat/completions") << QByteArray()
            << effort;
    }

    void openAIFormatRequest()
    {
        QFETCH(QString, provider);
        QFETCH(QString, ollamaEndpoint);
        QFETCH(QVariant, apiKey);
        QFETCH(QByteArray, expectedPath);
        QFETCH(QByteArray, expectedAuthorization);
        QFETCH(QByteArray, noThinking);
        if (!ollamaEndpoint.isEmpty())
            Settings::setValue(u"ollamaEndpoint"_s, mockBase() + ollamaEndpoint);
        m_server->enqueue(MockResponse::json(200, okOpenAIReply));

        OpenAICompatibleProvider service(*ProviderTypes::fromRawValue(provider));
        const std::optional<QString> key = apiKey.isValid() ? std::optional(apiKey.toString()) : std::nullopt;
        const Outcome outcome = run(service.complete(twoMessages, u"model-x"_s, key));
        QCOMPARE(outcome.kind, u"ok"_s);
        QCOMPARE(outcome.text, u"Done."_s);

        QCOMPARE(m_server->requests().size(), 1);
        const MockRequest request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, expectedPath);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.hasHeader("Authorization"), !expectedAuthorization.isEmpty());
        QCOMPARE(request.header("Authorization"), expectedAuthorization);
        QVERIFY(!request.hasHeader("x-api-key"));
        QCOMPARE(request.body,
                 QByteArray("{\"messages\":[{\"content\":\"Be brief.\",\"role\":\"system\"},"
                            "{\"content\":\"héllo \\\"world\\\"\\n\",\"role\":\"user\"}],\"model\":\"model-x\"") +
                     noThinking);
        QVERIFY(!request.body.contains("sk-"));
    }

    void claudeRequest_data()
    {
        QTest::addColumn<QList<ChatMessage>>("messages");
        QTest::addColumn<QByteArray>("expectedBody");
        // Asked for its quickest answer: no thinking before it, at a low effort.
        const QByteArray effort = "\"output_config\":{\"effort\":\"low\"}";
        const QByteArray noThinking = "\"thinking\":{\"type\":\"between_tools\"}";
        QTest::newRow("one system message")
            << twoMessages
            << QByteArray(
                   "{\"max_tokens\":4096,\"messages\":[{\"content\":\"héllo \\\"world\\\"\\n\",\"role\":\"user\"}],"
                   "\"model\":\"claude-x\"," +
                   effort + ",\"system\":\"Be brief.\"," + noThinking + "}");
        QTest::newRow("several system messages go as text blocks, each unchanged, in order")
            << QList<ChatMessage>{{u"user"_s, u"a"_s},
                                  {u"system"_s, u"first"_s},
                                  {u"user"_s, u"b"_s},
                                  {u"system"_s, u" second\n"_s}}
            << QByteArray("{\"max_tokens\":4096,\"messages\":[{\"content\":\"a\",\"role\":\"user\"},"
                          "{\"content\":\"b\",\"role\":\"user\"}],\"model\":\"claude-x\"," +
                          effort +
                          ",\"system\":["
                          "{\"text\":\"first\",\"type\":\"text\"},{\"text\":\" second\\n\",\"type\":\"text\"}]," +
                          noThinking + "}");
        QTest::newRow("no system message, no system key")
            << QList<ChatMessage>{{u"user"_s, u"a"_s}}
            << QByteArray(
                   "{\"max_tokens\":4096,\"messages\":[{\"content\":\"a\",\"role\":\"user\"}],\"model\":\"claude-x\"," +
                   effort + "," + noThinking + "}");
    }

    void claudeRequest()
    {
        QFETCH(QList<ChatMessage>, messages);
        QFETCH(QByteArray, expectedBody);
        m_server->enqueue(MockResponse::json(200, okClaudeReply));
        ClaudeProvider service;
        const Outcome outcome = run(service.complete(messages, u"claude-x"_s, u"sk-ant"_s));
        QCOMPARE(outcome.kind, u"ok"_s);
        QCOMPARE(outcome.text, u"Done."_s);
        QCOMPARE(m_server->requests().size(), 1);
        const MockRequest request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/messages"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant"));
        QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(request.body, expectedBody);
    }

    void nothingIsSentWhenTheRequestCannotBeMade_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("ollamaEndpoint");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("description");
        QTest::newRow("claude without key")
            << u"claude"_s << QString() << u"apiError"_s << u"LLM API error (401): API key required for Claude"_s;
        QTest::newRow("ollama endpoint not a URL")
            << u"ollama"_s << u"not a url"_s << u"invalidResponse"_s << u"Invalid response from LLM API"_s;
        QTest::newRow("ollama endpoint without scheme")
            << u"ollama"_s << u"localhost:11434"_s << u"invalidResponse"_s << u"Invalid response from LLM API"_s;
    }

    void nothingIsSentWhenTheRequestCannotBeMade()
    {
        QFETCH(QString, provider);
        QFETCH(QString, ollamaEndpoint);
        QFETCH(QString, kind);
        QFETCH(QString, description);
        if (!ollamaEndpoint.isEmpty())
            Settings::setValue(u"ollamaEndpoint"_s, ollamaEndpoint);
        m_server->setDefaultResponse(MockResponse::json(200, okClaudeReply));
        const std::unique_ptr<LLMProvider> service = ProviderFactory::provider(*ProviderTypes::fromRawValue(provider));
        const Outcome outcome = run(service->complete(twoMessages, u"m"_s, std::nullopt));
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.text, description);
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void replies_data()
    {
        QTest::addColumn<bool>("claude");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("errorStatus");

        QTest::newRow("openai: word between blanks and line feeds")
            << false << 200 << QByteArray("{\"choices\":[{\"message\":{\"content\":\" \\n\\t Hello.\\n\\n \"}}]}")
            << u"ok"_s << u"Hello."_s << 0;
        QTest::newRow("openai: first of two choices")
            << false << 200
            << QByteArray("{\"choices\":[{\"message\":{\"content\":\"one\"}},{\"message\":{\"content\":\"two\"}}]}")
            << u"ok"_s << u"one"_s << 0;
        QTest::newRow("openai: white space only is not a failure")
            << false << 200 << QByteArray("{\"choices\":[{\"message\":{\"content\":\" \\n\\u3000 \"}}]}") << u"ok"_s
            << QString() << 0;
        QTest::newRow("openai: no choice") << false << 200 << QByteArray("{\"choices\":[]}") << u"emptyResponse"_s
                                           << u"LLM returned empty response"_s << 0;
        QTest::newRow("openai: status 201 is a failure")
            << false << 201 << okOpenAIReply << u"apiError"_s
            << u"LLM API error (201): "_s + QString::fromUtf8(okOpenAIReply) << 201;
        QTest::newRow("openai: status 500 with its body")
            << false << 500 << QByteArray("{\"error\":\"überlastet\"}") << u"apiError"_s
            << u"LLM API error (500): {\"error\":\"überlastet\"}"_s << 500;
        QTest::newRow("openai: body not UTF-8") << false << 429
                                                << QByteArray("\xff\xfe\x00"
                                                              "bad",
                                                              6)
                                                << u"apiError"_s << u"LLM API error (429): Unknown error"_s << 429;
        QTest::newRow("openai: empty error body")
            << false << 404 << QByteArray() << u"apiError"_s << u"LLM API error (404): "_s << 404;
        QTest::newRow("openai: null content")
            << false << 200 << QByteArray("{\"choices\":[{\"message\":{\"content\":null}}]}") << u"decoding"_s
            << QString() << 0;
        QTest::newRow("openai: later choice malformed")
            << false << 200 << QByteArray("{\"choices\":[{\"message\":{\"content\":\"a\"}},{\"message\":{}}]}")
            << u"decoding"_s << QString() << 0;
        QTest::newRow("openai: no choices key")
            << false << 200 << QByteArray("{\"error\":\"x\"}") << u"decoding"_s << QString() << 0;
        QTest::newRow("openai: not JSON") << false << 200 << QByteArray("<html>") << u"decoding"_s << QString() << 0;

        QTest::newRow("claude: first block of type text")
            << true << 200
            << QByteArray("{\"content\":[{\"type\":\"thinking\",\"text\":\"no\"},{\"type\":\"text\",\"text\":\"\\n yes "
                          "\\n\"}]}")
            << u"ok"_s << u"yes"_s << 0;
        QTest::newRow("claude: white space only")
            << true << 200 << QByteArray("{\"content\":[{\"type\":\"text\",\"text\":\"  \"}]}") << u"ok"_s << QString()
            << 0;
        QTest::newRow("claude: no text block")
            << true << 200 << QByteArray("{\"content\":[{\"type\":\"other\",\"text\":\"x\"}]}") << u"emptyResponse"_s
            << u"LLM returned empty response"_s << 0;
        QTest::newRow("claude: empty content") << true << 200 << QByteArray("{\"content\":[]}") << u"emptyResponse"_s
                                               << u"LLM returned empty response"_s << 0;
        QTest::newRow("claude: a block of another type without text is passed over")
            << true << 200
            << QByteArray("{\"content\":[{\"type\":\"tool_use\",\"id\":\"t\"},{\"type\":\"text\",\"text\":\"x\"}]}")
            << u"ok"_s << u"x"_s << 0;
        QTest::newRow("claude: a thinking block before the text, as a 5.x model writes it")
            << true << 200
            << QByteArray(R"({"content":[{"type":"thinking","thinking":"Light clean-up.","signature":"s1"},)"
                          R"({"type":"text","text":"Polished."}]})")
            << u"ok"_s << u"Polished."_s << 0;
        QTest::newRow("claude: only a thinking block is an empty reply")
            << true << 200 << QByteArray(R"({"content":[{"type":"thinking","thinking":"Hm.","signature":"s"}]})")
            << u"emptyResponse"_s << u"LLM returned empty response"_s << 0;
        QTest::newRow("claude: its text blocks, in order")
            << true << 200
            << QByteArray(R"({"content":[{"type":"text","text":"One, "},{"type":"thinking","thinking":"t"},)"
                          R"({"type":"text","text":"two."}]})")
            << u"ok"_s << u"One, two."_s << 0;
        QTest::newRow("claude: a text block without text")
            << true << 200 << QByteArray(R"({"content":[{"type":"text"}]})") << u"decoding"_s << QString() << 0;
        QTest::newRow("openai: the thinking beside the content is passed over (DeepSeek, Ollama)")
            << false << 200
            << QByteArray(R"({"choices":[{"message":{"content":"Polished.","reasoning_content":"Hm, commas.",)"
                          R"("reasoning":"Hm."}}]})")
            << u"ok"_s << u"Polished."_s << 0;
        QTest::newRow("openai: a think block at the start of the content is removed (older Ollama)")
            << false << 200 << QByteArray(R"({"choices":[{"message":{"content":"
<think>
Commas? Yes.
</think>

Polished."}}]})")
            << u"ok"_s << u"Polished."_s << 0;
        QTest::newRow("openai: a think block later in the content stays")
            << false << 200 << QByteArray(R"({"choices":[{"message":{"content":"Say <think>x</think> aloud."}}]})")
            << u"ok"_s << u"Say <think>x</think> aloud."_s << 0;
        QTest::newRow("openai: only thinking, never closed, is an empty text")
            << false << 200 << QByteArray(R"({"choices":[{"message":{"content":"<think>Commas, then"}}]})") << u"ok"_s
            << QString() << 0;
        QTest::newRow("openai: only thinking beside no content is an empty text")
            << false << 200 << QByteArray(R"({"choices":[{"message":{"content":null,"reasoning_content":"Hm."}}]})")
            << u"ok"_s << QString() << 0;
        QTest::newRow("claude: status 201") << true << 201 << okClaudeReply << u"apiError"_s
                                            << u"LLM API error (201): "_s + QString::fromUtf8(okClaudeReply) << 201;
        QTest::newRow("claude: refused key") << true << 401 << QByteArray("invalid x-api-key") << u"apiError"_s
                                             << u"LLM API error (401): invalid x-api-key"_s << 401;
        QTest::newRow("claude: a body quoting the stored key shows it masked")
            << true << 401 << ("invalid x-api-key: " + storedChatKey.toUtf8()) << u"apiError"_s
            << u"LLM API error (401): invalid x-api-key: ••••0123"_s << 401;
        const QString refused = u"The model \"m\" was not found (404): the service does not offer it, or no "_s
                                u"longer does. Choose another model on the Provider page."_s;
        QTest::newRow("openai: a retired model (model_not_found) is named as that")
            << false << 404
            << QByteArray(R"({"error":{"message":"The model `m` does not exist or you do not have access to it.",)"
                          R"("type":"invalid_request_error","param":null,"code":"model_not_found"}})")
            << u"modelNotFound"_s << refused << 404;
        QTest::newRow("openai: model_not_found with another status")
            << false << 400 << QByteArray(R"({"error":{"message":"no such model","code":"model_not_found"}})")
            << u"modelNotFound"_s << QString(refused).replace(u"(404)"_s, u"(400)"_s) << 400;
        QTest::newRow("openai: a 404 that is no service error (a wrong address) stays an API error")
            << false << 404 << QByteArray("404 page not found") << u"apiError"_s
            << u"LLM API error (404): 404 page not found"_s << 404;
        QTest::newRow("openai: a proxy's 404 in JSON that names no model stays an API error")
            << false << 404 << QByteArray(R"({"error":{"message":"Not Found","type":"not_found"}})") << u"apiError"_s
            << u"LLM API error (404): Not Found"_s << 404;
        QTest::newRow("claude: a model it does not serve (not_found_error) is named as that")
            << true << 404 << QByteArray(R"({"type":"error","error":{"type":"not_found_error","message":"model: m"}})")
            << u"modelNotFound"_s << refused << 404;
        QTest::newRow("claude: a not_found_error about another thing stays an API error")
            << true << 404
            << QByteArray(R"({"type":"error","error":{"type":"not_found_error","message":"Not found: /v2/x"}})")
            << u"apiError"_s << u"LLM API error (404): Not found: /v2/x"_s << 404;
        QTest::newRow("deepseek: a model that does not exist, said with a 400, is named as that")
            << false << 400
            << QByteArray(R"({"error":{"message":"Model Not Exist","type":"invalid_request_error","param":null,)"
                          R"("code":"invalid_request_error"}})")
            << u"modelNotFound"_s << QString(refused).replace(u"(404)"_s, u"(400)"_s) << 400;
        QTest::newRow("ollama: a model it has not pulled is named as that")
            << false << 404
            << QByteArray("{\"error\":{\"message\":\"model \\\"m\\\" not found, try pulling it first\"}}")
            << u"modelNotFound"_s << refused << 404;
        QTest::newRow("openai: an error's own message is shown, not its JSON")
            << false << 503
            << QByteArray(R"({"error":{"message":"The server is overloaded, try again.","type":"server_error"}})")
            << u"apiError"_s << u"LLM API error (503): The server is overloaded, try again."_s << 503;
        QTest::newRow("openai: an 8 MB error body shows its beginning")
            << false << 500 << QByteArray(8'000'000, 'e') << u"apiError"_s
            << u"LLM API error (500): "_s + QString(ServiceRequest::maxErrorTextLength, u'e') + u"…"_s << 500;
        QTest::newRow("openai: the excerpt never splits a character")
            << false << 502 << QByteArray(ServiceRequest::maxErrorTextLength - 1, 'e') + u"😀"_s.repeated(10).toUtf8()
            << u"apiError"_s
            << u"LLM API error (502): "_s + QString(ServiceRequest::maxErrorTextLength - 1, u'e') + u"😀…"_s << 502;
    }

    void replies()
    {
        QFETCH(bool, claude);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(int, errorStatus);
        m_server->enqueue(MockResponse::json(status, body));
        const std::unique_ptr<LLMProvider> service =
            ProviderFactory::provider(claude ? ProviderType::claude : ProviderType::openai);
        const Outcome outcome = run(service->complete(twoMessages, u"m"_s, u"sk-1"_s));
        QCOMPARE(outcome.kind, kind);
        if (kind != u"decoding"_s)
            QCOMPARE(outcome.text, text);
        else
            QVERIFY(!outcome.text.isEmpty());
        QCOMPARE(outcome.status, errorStatus);
    }

    void transportFailuresPassThrough_data()
    {
        QTest::addColumn<bool>("claude");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<int>("expectedCode");
        QTest::newRow("openai: connection dropped") << false << false << int(QNetworkReply::RemoteHostClosedError);
        QTest::newRow("claude: connection dropped") << true << false << int(QNetworkReply::RemoteHostClosedError);
        QTest::newRow("openai: deadline") << false << true << int(QNetworkReply::TimeoutError);
        QTest::newRow("claude: deadline") << true << true << int(QNetworkReply::TimeoutError);
    }

    void transportFailuresPassThrough()
    {
        QFETCH(bool, claude);
        QFETCH(bool, slow);
        QFETCH(int, expectedCode);
        MockResponse response = MockResponse::json(200, okOpenAIReply);
        if (slow)
            response.delayMs = 10'000;
        else
            response.closeWithoutReply = true;
        m_server->setDefaultResponse(response);
        // A short deadline stands in for the 60 s one; the mock answers far later.
        std::unique_ptr<LLMProvider> service;
        if (claude)
            service = std::make_unique<ClaudeProvider>(300ms);
        else
            service = std::make_unique<OpenAICompatibleProvider>(ProviderType::openai, 300ms);
        const Outcome outcome = run(service->complete(twoMessages, u"m"_s, u"sk-1"_s));
        QCOMPARE(outcome.kind, u"network"_s);
        QCOMPARE(outcome.networkCode, expectedCode);
        QVERIFY(!outcome.text.contains(u"sk-1"_s));
        // A connection dropped before any answer is not resent on its own.
        QCOMPARE(m_server->requests().size(), 1);
    }

    void errorDescriptions()
    {
        QCOMPARE(LLMStructurer::LLMError::apiError(503, u"busy"_s).errorDescription(), u"LLM API error (503): busy"_s);
        QCOMPARE(QString::fromUtf8(LLMStructurer::LLMError::apiError(-1, u"ü"_s).what()), u"LLM API error (-1): ü"_s);
        QCOMPARE(LLMStructurer::LLMError::invalidResponse().errorDescription(), u"Invalid response from LLM API"_s);
        QCOMPARE(LLMStructurer::LLMError::emptyResponse().errorDescription(), u"LLM returned empty response"_s);
        const LLMStructurer::LLMError refused =
            LLMStructurer::LLMError::modelNotFound(u"claude-sonnet-4-6-20250514"_s, 404, u"{…}"_s);
        QCOMPARE(
            refused.errorDescription(),
            u"The model \"claude-sonnet-4-6-20250514\" was not found (404): the service does not offer it, or no "_s
            u"longer does. Choose another model on the Provider page."_s);
        QCOMPARE(refused.model(), u"claude-sonnet-4-6-20250514"_s);
        QCOMPARE(refused.message(), u"{…}"_s);
    }

    void defaultModelsAreServedOnEveryAnnouncedDay_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("model");        // empty: nothing picked, the default
        QTest::addColumn<QStringList>("switches"); // the no-thinking members its answered request carried
        for (const QDate &day : {QDate(2026, 12, 13), QDate(2027, 1, 14), QDate(2027, 3, 1)}) {
            const QByteArray on = day.toString(Qt::ISODate).toLatin1();
            QTest::addRow("OpenAI on %s", on.constData())
                << u"openai"_s << day << QString() << QStringList{u"reasoning_effort"_s};
            QTest::addRow("DeepSeek on %s", on.constData())
                << u"deepseek"_s << day << QString() << QStringList{u"thinking"_s};
            // The 4.6 models take the effort but not "between_tools".
            QTest::addRow("Claude on %s", on.constData())
                << u"claude"_s << day << QString() << QStringList{u"output_config"_s};
            QTest::addRow("Claude 5.5 picked on the Provider page, on %s", on.constData())
                << u"claude"_s << day << u"claude-sonnet-5-5"_s << QStringList{u"output_config"_s, u"thinking"_s};
        }
    }

    void defaultModelsAreServedOnEveryAnnouncedDay()
    {
        // The mock answers as the services do on that day: a retired name or a dated 4.6 Claude id
        // is refused, a model that thinks answers later and with its thinking unless asked not to.
        QFETCH(QString, provider);
        QFETCH(QDate, day);
        QFETCH(QString, model);
        QFETCH(QStringList, switches);
        const ServiceDoubles::Day asOn(day);
        const ProviderType type = *ProviderTypes::fromRawValue(provider);
        m_server->setDefaultResponse(
            MockResponse::json(200, type == ProviderType::claude ? okClaudeReply : okOpenAIReply));
        const std::unique_ptr<LLMProvider> service = ProviderFactory::provider(type);
        const QString asked = model.isEmpty() ? ProviderTypes::defaultModel(type) : model;
        const Outcome outcome = run(service->complete(twoMessages, asked, u"sk-1"_s));
        QCOMPARE(outcome.kind, u"ok"_s);
        QCOMPARE(outcome.text, u"Done."_s);
        const QJsonObject answered = QJsonDocument::fromJson(m_server->requests().last().body).object();
        QStringList carried;
        for (const QString &member : {u"output_config"_s, u"reasoning_effort"_s, u"thinking"_s})
            if (answered.contains(member))
                carried << member;
        QCOMPARE(carried, switches);
        for (const QString &offered : ProviderTypes::availableModels(type))
            QCOMPARE(run(service->complete(twoMessages, offered, u"sk-1"_s)).kind, u"ok"_s);
    }

    void aModelThatRefusesTheNoThinkingSwitchIsAskedAgainWithoutIt_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<MockResponse>>("refusals"); // scripted before the reply; none: as the services answer
        QTest::addColumn<QStringList>("sent");             // the switch's members of each request, by request
        QTest::addColumn<QString>("kind");
        const auto openAIRefusal = [](const QString &param, const QString &message) {
            return MockResponse::json(
                400, QJsonDocument(QJsonObject{{u"error"_s, QJsonObject{{u"message"_s, message},
                                                                        {u"type"_s, u"invalid_request_error"_s},
                                                                        {u"param"_s, param},
                                                                        {u"code"_s, u"unsupported_parameter"_s}}}})
                         .toJson());
        };
        QTest::newRow("an OpenAI model without reasoning refuses reasoning_effort by its param")
            << u"openai"_s << u"gpt-4o-mini"_s << QList<MockResponse>{}
            << QStringList{u"reasoning_effort"_s, QString(), QString()} << u"ok"_s;
        QTest::newRow("Claude 4.6 refuses between_tools, named in its message; the effort stays")
            << u"claude"_s << u"claude-sonnet-4-6"_s << QList<MockResponse>{}
            << QStringList{u"output_config thinking"_s, u"output_config"_s, u"output_config"_s} << u"ok"_s;
        QTest::newRow("an Ollama model without thinking says so in its own words")
            << u"ollama"_s << u"llama3.2"_s
            << QList<MockResponse>{openAIRefusal(QString(), u"think value \"none\" is not supported for this model"_s)}
            << QStringList{u"reasoning_effort"_s, QString(), QString()} << u"ok"_s;
        QTest::newRow("a model that refuses both of Claude's members loses one at a time")
            << u"claude"_s << u"claude-next"_s
            << QList<MockResponse>{MockResponse::json(400, R"({"type":"error","error":{"type":"invalid_request_error",)"
                                                           R"("message":"thinking: Extra inputs are not permitted"}})"),
                                   MockResponse::json(400, R"({"type":"error","error":{"type":"invalid_request_error",)"
                                                           R"("message":"output_config.effort: not supported"}})")}
            << QStringList{u"output_config thinking"_s, u"output_config"_s, QString(), QString()} << u"ok"_s;
        QTest::newRow("a refusal of another member is the service's error, not asked again")
            << u"openai"_s << u"gpt-6-luna"_s
            << QList<MockResponse>{openAIRefusal(u"messages"_s, u"messages: too long"_s)}
            << QStringList{u"reasoning_effort"_s} << u"apiError"_s;
        QTest::newRow("a 400 that names nothing is the service's error, not asked again")
            << u"deepseek"_s << u"deepseek-flash"_s
            << QList<MockResponse>{openAIRefusal(QString(), u"Insufficient balance"_s)} << QStringList{u"thinking"_s}
            << u"apiError"_s;
        QTest::newRow("a 500 naming the switch is no refusal of it")
            << u"openai"_s << u"gpt-6-luna"_s
            << QList<MockResponse>{MockResponse::json(500, R"({"error":{"message":"reasoning_effort backend down"}})")}
            << QStringList{u"reasoning_effort"_s} << u"apiError"_s;
    }

    void aModelThatRefusesTheNoThinkingSwitchIsAskedAgainWithoutIt()
    {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QList<MockResponse>, refusals);
        QFETCH(QStringList, sent);
        QFETCH(QString, kind);
        const ProviderType type = *ProviderTypes::fromRawValue(provider);
        const QByteArray reply = type == ProviderType::claude ? okClaudeReply : okOpenAIReply;
        for (const MockResponse &refusal : std::as_const(refusals))
            m_server->enqueue(refusal);
        m_server->setDefaultResponse(MockResponse::json(200, reply));
        const std::unique_ptr<LLMProvider> service = ProviderFactory::provider(type);
        QCOMPARE(run(service->complete(twoMessages, model, u"sk-1"_s)).kind, kind);
        // What was learnt holds for the next request of the model, and only for that model.
        if (kind == u"ok"_s) {
            QCOMPARE(run(service->complete(twoMessages, model, u"sk-1"_s)).kind, u"ok"_s);
            QCOMPARE(run(service->complete(twoMessages, model + u"-other"_s, u"sk-1"_s)).kind, u"ok"_s);
        }

        const QStringList switchMembers{u"reasoning_effort"_s, u"thinking"_s, u"output_config"_s};
        QStringList members;
        for (const MockRequest &request : m_server->requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QStringList present;
            for (const QString &member : switchMembers)
                if (body.contains(member))
                    present << member;
            present.sort();
            members << present.join(u' ');
        }
        QStringList expected = sent;
        if (kind == u"ok"_s)
            expected << ProviderTypes::noThinking(type).keys().join(u' ');
        QCOMPARE(members, expected);
    }

    void aRefusalCostsOneRoundTripPerModelNotPerStart()
    {
        m_server->setDefaultResponse(MockResponse::json(200, okClaudeReply));
        const std::unique_ptr<LLMProvider> service = ProviderFactory::provider(ProviderType::claude);
        QCOMPARE(run(service->complete(twoMessages, u"claude-sonnet-4-6"_s, u"sk-1"_s)).kind, u"ok"_s);
        QCOMPARE(m_server->requests().size(), 2);
        // The next start asks once, without the member its model refused.
        Settings::sync();
        QByteArray output;
        const int requests = runTestChild(u"next-start"_s, &output);
        QVERIFY2(requests == 1,
                 qPrintable(u"the next start took %1 requests: "_s.arg(requests) + QString::fromUtf8(output)));
        // Kept in the state folder, readable by the user alone.
        const QFileInfo kept(RefusedParameters::filePath());
        QVERIFY(kept.exists());
        QCOMPARE(kept.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    void aKeptRefusalIsForgottenAfterFourWeeks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("thinkingSent");
        // The file as an earlier start left it: `model` refused "thinking" `seconds` ago.
        const auto kept = [](const QString &model, qint64 seconds) {
            const QString at = QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODateWithMs);
            return uR"({"claude/%1": {"thinking": "%2"}})"_s.arg(model, at).toUtf8();
        };
        const qint64 span = std::chrono::seconds(RefusedParameters::keptFor).count();
        const qint64 day = 86400;
        QTest::newRow("refused a day within the four weeks: still left out")
            << kept(u"claude-next"_s, span - day) << false;
        QTest::newRow("refused a day more than four weeks ago: asked again")
            << kept(u"claude-next"_s, span + day) << true;
        QTest::newRow("refused at a time still to come (the clock was put back): asked again")
            << kept(u"claude-next"_s, -day) << true;
        QTest::newRow("another model's refusal: asked") << kept(u"claude-other"_s, day) << true;
        QTest::newRow("a file cut short: asked again") << kept(u"claude-next"_s, day).chopped(3) << true;
        QTest::newRow("a time that is no date: asked again")
            << QByteArray(R"({"claude/claude-next": {"thinking": "last week"}})") << true;
    }

    void aKeptRefusalIsForgottenAfterFourWeeks()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, thinkingSent);
        QVERIFY(writeRefusals(file));
        RefusedParameters::shared().reload(); // a new start
        const QJsonObject members = QuickAnswer::parameters(ProviderType::claude, u"claude-next"_s);
        QCOMPARE(members.contains(u"thinking"_s), thinkingSent);
        QVERIFY(members.contains(u"output_config"_s));

        // A second name for the file as it is: a file rewritten in place would change under it,
        // as under a reader; one replaced whole leaves it as it was.
        const QString before = RefusedParameters::filePath() + u".before"_s;
        QFile::remove(before);
        QCOMPARE(
            ::link(QFile::encodeName(RefusedParameters::filePath()).constData(), QFile::encodeName(before).constData()),
            0);
        const auto removeBefore = qScopeGuard([&before] { QFile::remove(before); });

        // The next refusal is kept; what no longer counts is dropped from the file.
        QuickAnswer::rememberRefusal(ProviderType::claude, u"claude-next"_s, u"output_config"_s);
        QFile old(before);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), file);
        QFile kept(RefusedParameters::filePath());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(kept.readAll()).object();
        QCOMPARE(stored.value(u"claude/claude-next"_s).toObject().keys(),
                 thinkingSent ? QStringList{u"output_config"_s} : (QStringList{u"output_config"_s, u"thinking"_s}));
        RefusedParameters::shared().reload();
        QCOMPARE(QuickAnswer::parameters(ProviderType::claude, u"claude-next"_s).keys(),
                 thinkingSent ? QStringList{u"thinking"_s} : QStringList());
    }

    void providerTypeTable_data()
    {
        // Each existing row at its place; a row added after them needs no edit here.
        QTest::addColumn<int>("position");
        QTest::addColumn<ProviderType>("type");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("defaultModel");
        QTest::addColumn<bool>("needsKey");
        QTest::newRow("openai") << 0 << ProviderType::openai << u"openai"_s << u"OpenAI"_s << u"gpt-6-luna"_s << true;
        QTest::newRow("deepseek") << 1 << ProviderType::deepseek << u"deepseek"_s << u"DeepSeek"_s
                                  << u"deepseek-flash"_s << true;
        QTest::newRow("ollama") << 2 << ProviderType::ollama << u"ollama"_s << u"Ollama"_s << u"qwen3:8b"_s << false;
        QTest::newRow("claude") << 3 << ProviderType::claude << u"claude"_s << u"Claude"_s << u"claude-sonnet-4-6"_s
                                << true;
    }

    void providerTypeTable()
    {
        QFETCH(int, position);
        QFETCH(ProviderType, type);
        QFETCH(QString, raw);
        QFETCH(QString, name);
        QFETCH(QString, defaultModel);
        QFETCH(bool, needsKey);
        QVERIFY(size_t(position) < std::size(ProviderTypes::allCases));
        QCOMPARE(ProviderTypes::allCases[size_t(position)], type);
        QCOMPARE(ProviderTypes::rawValue(type), raw);
        QCOMPARE(ProviderTypes::displayName(type), name);
        QCOMPARE(ProviderTypes::defaultModel(type), defaultModel);
        QCOMPARE(ProviderTypes::requiresAPIKey(type), needsKey);
    }

    void providerTypeRawValues()
    {
        for (ProviderType type : ProviderTypes::allCases)
            QCOMPARE(ProviderTypes::fromRawValue(ProviderTypes::rawValue(type)), type);
        QVERIFY(!ProviderTypes::fromRawValue(u"OPENAI"_s));
    }

    void providerTypeFallbackModels()
    {
        // The fallback lists name only models the services serve with no shutdown announced.
        for (const ProviderType type : ProviderTypes::allCases)
            for (const QString &model : ProviderTypes::availableModels(type))
                QVERIFY2(!ServiceDoubles::shutdownOf(model), qPrintable(model));
        QCOMPARE(ProviderTypes::availableModels(ProviderType::openai), (QStringList{u"gpt-6-luna"_s, u"gpt-5.2"_s}));
        QCOMPARE(ProviderTypes::availableModels(ProviderType::deepseek),
                 (QStringList{u"deepseek-flash"_s, u"deepseek-v4-pro"_s}));
        QVERIFY(ProviderTypes::availableModels(ProviderType::claude).contains(u"claude-sonnet-5-5"_s));
        QVERIFY(ProviderTypes::availableModels(ProviderType::ollama).isEmpty());
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestChatProviders, nextStart)
#include "tst_chatproviders.moc"
