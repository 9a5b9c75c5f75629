#include "TestMain.h"

#include "AwaitTask.h"
#include "MockHttpServer.h"
#include "ServiceDoubles.h"
#include "foundation/DecodingError.h"
#include "foundation/NetworkError.h"
#include "foundation/Settings.h"
#include "polish/LLMError.h"
#include "polish/ModelListFetcher.h"
#include "services/KeychainService.h"

#include <QTcpServer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString storedKey = u"sk-list-key-0123456789"_s;

using Headers = QList<QPair<QByteArray, QByteArray>>;

QStringList ids(const QList<OfferedModel> &models)
{
    QStringList list;
    for (const OfferedModel &model : models)
        list << model.id + (model.shutdownDate ? u" @"_s + *model.shutdownDate : QString());
    return list;
}

// What a fetch ended with: the models, or the kind and text of the failure.
QString outcome(QCoro::Task<QList<OfferedModel>> task)
{
    try {
        return ids(awaitTask(std::move(task))).join(u", "_s);
    } catch (const LLMError &error) {
        return u"LLMError: "_s + error.errorDescription();
    } catch (const NetworkError &error) {
        return u"NetworkError: "_s + error.errorDescription();
    } catch (const DecodingError &) {
        return u"DecodingError"_s;
    }
}

} // namespace

Q_DECLARE_METATYPE(ProviderType)
Q_DECLARE_METATYPE(ModelPurpose)
Q_DECLARE_METATYPE(MockResponse)
Q_DECLARE_METATYPE(Headers)

/// The services' model lists: what is asked of each, how the answers are read and sorted into
/// chat and speech models, and how failures come back. Against doubles that answer as the
/// services do today.
class TestModelListFetcher : public QObject
{
    Q_OBJECT
    MockHttpServer *m_server = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        // Stored, so that a service echoing it shows it masked.
        KeychainService::saveAPIKey(storedKey);
    }

    void init()
    {
        m_server = new MockHttpServer(this);
        for (const QString &key : {u"openaiBaseURL"_s, u"deepseekBaseURL"_s, u"claudeBaseURL"_s})
            Settings::setValue(key, m_server->url().toString());
    }

    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    void eachServiceIsAskedInItsOwnWay_data()
    {
        QTest::addColumn<ProviderType>("provider");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("models");
        QTest::newRow("OpenAI: /v1/models with the bearer key, sorted by name, with shutdown dates")
            << ProviderType::openai << "/v1/models"_ba << Headers{{"Authorization", "Bearer sk-1"}}
            << u"dall-e-3, gpt-4.1 @2027-01-14, gpt-4.1-mini @2027-01-14, gpt-4o @2027-01-14, gpt-4o-mini "_s
               u"@2027-01-14, gpt-4o-mini-transcribe @2027-02-26, gpt-4o-mini-tts, gpt-4o-transcribe @2027-02-26, "_s
               u"gpt-4o-transcribe-diarize @2027-02-26, gpt-5.2, gpt-live-transcribe, gpt-realtime, gpt-transcribe, "_s
               u"o4-mini, text-embedding-3-small, whisper-1 @2027-02-26"_s;
        QTest::newRow("DeepSeek: /models without a version, sorted by name")
            << ProviderType::deepseek << "/models"_ba << Headers{{"Authorization", "Bearer sk-1"}}
            << u"deepseek-chat, deepseek-reasoner"_s;
        QTest::newRow("Claude: /v1/models with x-api-key and the version, in its own order")
            << ProviderType::claude << "/v1/models?limit=1000"_ba
            << Headers{{"x-api-key", "sk-1"}, {"anthropic-version", "2023-06-01"}}
            << u"claude-opus-4-6, claude-sonnet-4-6, claude-haiku-4-5-20251001"_s;
    }

    void eachServiceIsAskedInItsOwnWay()
    {
        QFETCH(ProviderType, provider);
        QFETCH(QByteArray, path);
        QFETCH(Headers, headers);
        QFETCH(QString, models);
        QCOMPARE(outcome(ModelListFetcher::serviceModels(provider, u"sk-1"_s, 5s)), models);
        QCOMPARE(m_server->requests().size(), 1);
        const MockRequest request = m_server->requests().first();
        QCOMPARE(request.method, "GET"_ba);
        QCOMPARE(request.path, path);
        for (const auto &[name, value] : headers)
            QCOMPARE(request.header(name), value);
        // The key goes only where the service wants it.
        QCOMPARE(request.hasHeader("Authorization"), provider != ProviderType::claude);
        QCOMPARE(request.hasHeader("x-api-key"), provider == ProviderType::claude);
    }

    void eachPickerOffersItsKind_data()
    {
        QTest::addColumn<ProviderType>("provider");
        QTest::addColumn<ModelPurpose>("purpose");
        QTest::addColumn<QStringList>("suited");
        QTest::newRow("OpenAI chat: no speech, image, embedding or realtime models")
            << ProviderType::openai << ModelPurpose::chat
            << QStringList{u"gpt-4.1"_s, u"gpt-4.1-mini"_s, u"gpt-4o"_s, u"gpt-4o-mini"_s, u"gpt-5.2"_s, u"o4-mini"_s};
        QTest::newRow("OpenAI file transcription: the transcribing models but the speaker-labelling one")
            << ProviderType::openai << ModelPurpose::transcription
            << QStringList{u"gpt-4o-mini-transcribe"_s, u"gpt-4o-transcribe"_s, u"gpt-live-transcribe"_s,
                           u"gpt-transcribe"_s, u"whisper-1"_s};
        QTest::newRow("OpenAI live transcription: the same")
            << ProviderType::openai << ModelPurpose::liveTranscription
            << QStringList{u"gpt-4o-mini-transcribe"_s, u"gpt-4o-transcribe"_s, u"gpt-live-transcribe"_s,
                           u"gpt-transcribe"_s, u"whisper-1"_s};
        QTest::newRow("OpenAI speaker labels: the diarizing model only")
            << ProviderType::openai << ModelPurpose::diarization << QStringList{u"gpt-4o-transcribe-diarize"_s};
        QTest::newRow("Claude chat: the whole list")
            << ProviderType::claude << ModelPurpose::chat
            << QStringList{u"claude-opus-4-6"_s, u"claude-sonnet-4-6"_s, u"claude-haiku-4-5-20251001"_s};
        QTest::newRow("Claude serves no speech")
            << ProviderType::claude << ModelPurpose::transcription << QStringList{};
    }

    void eachPickerOffersItsKind()
    {
        QFETCH(ProviderType, provider);
        QFETCH(ModelPurpose, purpose);
        QFETCH(QStringList, suited);
        const QList<OfferedModel> all = awaitTask(ModelListFetcher::serviceModels(provider, u"sk-1"_s, 5s));
        QStringList names;
        for (const OfferedModel &model : ModelListFetcher::suitedTo(purpose, provider, all))
            names << model.id;
        QCOMPARE(names, suited);
    }

    void listsAreReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("models");
        QTest::newRow("a shutdown date as a date and time")
            << R"({"data":[{"id":"a","shutdown_date":"2027-01-14T00:00:00Z"}]})"_ba << u"a @2027-01-14"_s;
        QTest::newRow("a shutdown date in seconds since 1970")
            << R"({"data":[{"id":"a","shutdown_date":1799884800}]})"_ba << u"a @2027-01-14"_s;
        QTest::newRow("a shutdown announced in a form that is no date")
            << R"({"data":[{"id":"a","shutdown_date":"soon"},{"id":"b","shutdown_date":{}}]})"_ba << u"a @, b @"_s;
        QTest::newRow("seconds beyond any date: announced, no date")
            << R"({"data":[{"id":"a","shutdown_date":1e300},{"id":"b","shutdown_date":-1e20}]})"_ba << u"a @, b @"_s;
        QTest::newRow("a null shutdown date is none")
            << R"({"data":[{"id":"a","shutdown_date":null}],"object":"list"})"_ba << u"a"_s;
        QTest::newRow("an empty list") << R"({"data":[]})"_ba << QString();
        QTest::newRow("not JSON") << "<html>"_ba << u"DecodingError"_s;
        QTest::newRow("no data") << R"({"object":"list"})"_ba << u"DecodingError"_s;
        QTest::newRow("data that is no list") << R"({"data":{}})"_ba << u"DecodingError"_s;
        QTest::newRow("an entry without an id")
            << R"({"data":[{"id":"a"},{"object":"model"}]})"_ba << u"DecodingError"_s;
        QTest::newRow("an id that is no text") << R"({"data":[{"id":4}]})"_ba << u"DecodingError"_s;
        QTest::newRow("an entry that is no object") << R"({"data":["a"]})"_ba << u"DecodingError"_s;
    }

    void listsAreReadStrictly()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, models);
        m_server->setServesAsToday(false);
        m_server->enqueue(MockResponse::json(200, body));
        QCOMPARE(outcome(ModelListFetcher::serviceModels(ProviderType::openai, u"sk-1"_s, 5s)), models);
    }

    void failures_data()
    {
        QTest::addColumn<MockResponse>("reply");
        QTest::addColumn<QString>("result");
        MockResponse slow = MockResponse::json(200, ServiceDoubles::openAIModelList());
        slow.delayMs = 10'000;
        MockResponse dropped;
        dropped.closeWithoutReply = true;
        QTest::newRow("a refused key: its status and text, the key masked")
            << MockResponse::json(401, "Incorrect API key provided: " + storedKey.toUtf8())
            << u"LLMError: LLM API error (401): Incorrect API key provided: ••••6789"_s;
        QTest::newRow("a status other than 200 with a list")
            << MockResponse::json(203, R"({"data":[]})") << uR"(LLMError: LLM API error (203): {"data":[]})"_s;
        QTest::newRow("a service that never answers: the time-out")
            << slow << u"NetworkError: The request timed out."_s;
        QTest::newRow("a connection dropped") << dropped << u"NetworkError: The network connection was lost."_s;
    }

    void failures()
    {
        QFETCH(MockResponse, reply);
        QFETCH(QString, result);
        m_server->setServesAsToday(false);
        // Every time: Qt sends a GET once more on a connection dropped before any answer.
        m_server->setDefaultResponse(reply);
        QCOMPARE(outcome(ModelListFetcher::serviceModels(ProviderType::openai, storedKey, 300ms)), result);
    }

    void aServiceThatCannotBeReached()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        Settings::setValue(u"claudeBaseURL"_s, u"http://127.0.0.1:%1"_s.arg(port));
        QCOMPARE(outcome(ModelListFetcher::serviceModels(ProviderType::claude, u"sk-1"_s, 5s)),
                 u"NetworkError: Could not connect to the server."_s);
        Settings::setValue(u"claudeBaseURL"_s, u"ftp://example.com"_s);
        QCOMPARE(outcome(ModelListFetcher::serviceModels(ProviderType::claude, u"sk-1"_s, 5s)).left(9), u"LLMError:"_s);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void ollamaTags_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("url"); // empty: no address
        QTest::newRow("as typed, with blanks around")
            << u" http://10.0.0.2:11434 "_s << u"http://10.0.0.2:11434/api/tags"_s;
        QTest::newRow("https") << u"https://ollama.example"_s << u"https://ollama.example/api/tags"_s;
        QTest::newRow("not an address") << u"not an address"_s << QString();
        QTest::newRow("a file address") << u"file:///etc"_s << QString();
        QTest::newRow("no host") << u"http://"_s << QString();
    }

    void ollamaTags()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, url);
        const std::optional<QUrl> tags = ModelListFetcher::ollamaTagsUrl(endpoint);
        QCOMPARE(tags ? tags->toString() : QString(), url);
    }

    void ollamaListings_data()
    {
        QTest::addColumn<MockResponse>("reply");
        QTest::addColumn<QString>("endpoint"); // empty: the test server
        QTest::addColumn<QString>("outcome");  // "not asked", the names, or "failed: " and the reason
        const QString notAList = u"failed: The server's reply is not a model list."_s;
        MockResponse dropped;
        dropped.closeWithoutReply = true;
        const MockResponse any = MockResponse::json(200, R"({"models":[]})");
        QTest::newRow("a good list, in the server's order")
            << MockResponse::json(200, R"({"models":[{"name":"qwen3:8b","size":1},{"name":"llama3.2"}]})") << QString()
            << u"qwen3:8b, llama3.2"_s;
        QTest::newRow("an empty list") << any << QString() << QString();
        QTest::newRow("malformed JSON") << MockResponse::text(200, "{\"models\":[") << QString() << notAList;
        QTest::newRow("an entry without a name")
            << MockResponse::json(200, R"({"models":[{"size":2}]})") << QString() << notAList;
        QTest::newRow("an HTTP error without a list")
            << MockResponse::json(500, R"({"error":"boom"})") << QString() << notAList;
        QTest::newRow("an HTTP error that holds a list: the list")
            << MockResponse::json(404, R"({"models":[{"name":"a"}]})") << QString() << u"a"_s;
        QTest::newRow("a connection dropped") << dropped << QString() << u"failed: The network connection was lost."_s;
        QTest::newRow("an endpoint that is no web address") << any << u"file:///etc"_s << u"not asked"_s;
    }

    void ollamaListings()
    {
        QFETCH(MockResponse, reply);
        QFETCH(QString, endpoint);
        QFETCH(QString, outcome);
        m_server->setServesAsToday(false);
        m_server->setDefaultResponse(reply);
        const ModelListFetcher::OllamaListing listing = awaitTask(
            ModelListFetcher::listOllamaModels(endpoint.isEmpty() ? m_server->url().toString() : endpoint, 5s));
        const QString got = !listing.asked               ? u"not asked"_s
                            : !listing.failure.isEmpty() ? u"failed: "_s + listing.failure
                                                         : listing.models.join(u", "_s);
        QCOMPARE(got, outcome);
        QCOMPARE(m_server->requests().isEmpty(), !listing.asked);
        if (!listing.failure.isEmpty())
            QCOMPARE(listing.models, QStringList());
    }

    void ollamaListsAreReadWhateverTheStatus()
    {
        m_server->enqueue(MockResponse::json(404, R"({"models":[{"name":"llama3.2","size":1},{"name":"qwen3:8b"}]})"));
        const QUrl url = *ModelListFetcher::ollamaTagsUrl(m_server->url().toString());
        QCOMPARE(awaitTask(ModelListFetcher::ollamaModels(url, 5s)), (QStringList{u"llama3.2"_s, u"qwen3:8b"_s}));
        QCOMPARE(m_server->requests().first().path, "/api/tags"_ba);
        QVERIFY(!m_server->requests().first().hasHeader("Authorization"));
        for (const QByteArray &body : {R"({"error":"no"})"_ba, R"({"models":[{"name":2}]})"_ba, "[]"_ba}) {
            m_server->enqueue(MockResponse::json(200, body));
            QVERIFY_THROWS_EXCEPTION(DecodingError, awaitTask(ModelListFetcher::ollamaModels(url, 5s)));
        }
    }
};

MQ_TEST_MAIN(TestModelListFetcher)
#include "tst_modellistfetcher.moc"
