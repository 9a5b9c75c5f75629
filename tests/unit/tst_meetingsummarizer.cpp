#include "AwaitTask.h"
#include "MockHttpServer.h"
#include "TestMain.h"

#include "foundation/DecodingError.h"
#include "foundation/NetworkError.h"
#include "foundation/Settings.h"
#include "meeting/MeetingSummarizer.h"
#include "polish/LLMStructurer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

Q_DECLARE_METATYPE(MockResponse)

using namespace Qt::StringLiterals;

namespace {

// The prompts as the service must receive them, written out independently of the code.
const QString englishPrompt =
    u"You are a meeting notes assistant. Generate structured meeting minutes from the following transcript.\n"
    "\n"
    "Output JSON with these fields:\n"
    "- title: A brief summary of the meeting topic\n"
    "- keyPoints: 3-7 key points discussed\n"
    "- decisions: Decisions made during the meeting (if any)\n"
    "- actionItems: Action items with assignees where possible\n"
    "\n"
    "Output ONLY the JSON, no additional text."_s;
const QString chinesePrompt = u"你是一个会议记录助手。根据以下会议转录文本，生成结构化的会议纪要。\n"
                              "\n"
                              "请输出 JSON 格式，包含以下字段：\n"
                              "- title: 会议主题的简要概括\n"
                              "- keyPoints: 3-7 个关键要点\n"
                              "- decisions: 会议中做出的决定（如果有）\n"
                              "- actionItems: 待办事项，尽可能标注负责人\n"
                              "\n"
                              "仅输出 JSON，不要添加任何其他内容。"_s;

const QByteArray minutesJson = R"({"title":"Budget review","keyPoints":["Costs rose"],"decisions":["Cut travel"],)"
                               R"("actionItems":["Ana: draft the memo"]})";

TranscriptSegment segment(double start, const QString &text, const QString &language = u"en"_s)
{
    return TranscriptSegment(start, start + 2, text, u"translated"_s, language, u"Speaker A"_s);
}

QByteArray openAIReply(const QString &content)
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    return QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}})
        .toJson(QJsonDocument::Compact);
}

QList<ChatMessage> sentMessages(const MockRequest &request)
{
    QList<ChatMessage> messages;
    for (const QJsonValue &value : QJsonDocument::fromJson(request.body).object().value(u"messages"_s).toArray())
        messages.append({value[u"role"_s].toString(), value[u"content"_s].toString()});
    return messages;
}

// What a call ended with: the minutes, or the kind of failure and its description.
struct Outcome
{
    QString kind; // "ok", "emptyResponse", "parseError", "llm:<kind>", "network", "decoding"
    QString description;
    MeetingSummary summary;
};

Outcome run(QList<TranscriptSegment> segments, std::optional<QString> apiKey = u"sk-test"_s,
            QString model = u"model-x"_s, double duration = 42.5)
{
    Outcome outcome;
    try {
        outcome.summary =
            awaitTask(MeetingSummarizer::summarize(std::move(segments), duration, std::move(apiKey), std::move(model)));
        outcome.kind = u"ok"_s;
    } catch (const MeetingSummarizer::SummaryError &error) {
        outcome.kind =
            error.kind() == MeetingSummarizer::SummaryError::Kind::emptyResponse ? u"emptyResponse"_s : u"parseError"_s;
        outcome.description = error.errorDescription();
        if (QString::fromUtf8(error.what()) != outcome.description)
            outcome.kind = u"what() differs from the description"_s;
    } catch (const LLMStructurer::LLMError &error) {
        static const QStringList kinds{u"apiError"_s, u"invalidResponse"_s, u"emptyResponse"_s};
        outcome.kind = u"llm:"_s + kinds.at(static_cast<int>(error.kind()));
        outcome.description = error.errorDescription();
    } catch (const NetworkError &error) {
        outcome.kind = u"network"_s;
        outcome.description = error.errorDescription();
    } catch (const DecodingError &error) {
        outcome.kind = u"decoding"_s;
        outcome.description = error.errorDescription();
    }
    return outcome;
}

} // namespace

class TestMeetingSummarizer : public QObject
{
    Q_OBJECT

    MockHttpServer *m_server = nullptr;

    MockRequest onlyRequest() const
    {
        const QList<MockRequest> requests = m_server->requests();
        if (requests.size() != 1)
            qFatal("expected one request, got %d", int(requests.size()));
        return requests.first();
    }

private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        m_server = new MockHttpServer(this);
        Settings::setValue(u"llmProvider"_s, u"openai"_s);
        Settings::setValue(u"openaiBaseURL"_s, m_server->url().toString());
        Settings::setValue(u"ollamaEndpoint"_s, m_server->url().toString());
        m_server->setDefaultResponse(MockResponse::json(200, openAIReply(QString::fromUtf8(minutesJson))));
    }

    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    void sendsPromptAndTranscriptWithModelAndKey()
    {
        const Outcome outcome = run({segment(0, u"Hello"_s)}, u"sk-test"_s, u"gpt-5.2"_s);
        QCOMPARE(outcome.kind, u"ok"_s);
        const MockRequest request = onlyRequest();
        QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-test"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(u"model"_s).toString(), u"gpt-5.2"_s);
        // The minutes ask for the quickest answer too.
        QCOMPARE(body.value(u"reasoning_effort"_s).toString(), u"none"_s);
        const QList<ChatMessage> expected{{u"system"_s, englishPrompt}, {u"user"_s, u"[00:00] Hello"_s}};
        QCOMPARE(sentMessages(request), expected);
    }

    void anEmptyModelNameIsSentAsIs()
    {
        QCOMPARE(run({segment(0, u"Hello"_s)}, u"sk-test"_s, QString()).kind, u"ok"_s);
        const QJsonObject body = QJsonDocument::fromJson(onlyRequest().body).object();
        QVERIFY(body.value(u"model"_s).isString());
        QCOMPARE(body.value(u"model"_s).toString(), QString());
    }

    void transcriptLines_data()
    {
        QTest::addColumn<QList<double>>("starts");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one line per segment in order, no line feed after the last")
            << QList<double>{0.4, 61, 5} << QStringList{u"Hello"_s, u"Next"_s, u"Earlier"_s}
            << u"[00:00] Hello\n[01:01] Next\n[00:05] Earlier"_s;
        QTest::newRow("fractions are cut off, not rounded")
            << QList<double>{59.99, 3725.9} << QStringList{u"a"_s, u"b"_s} << u"[00:59] a\n[62:05] b"_s;
        QTest::newRow("minutes are not wrapped into hours")
            << QList<double>{6000, 36000.5} << QStringList{u"a"_s, u"b"_s} << u"[100:00] a\n[600:00] b"_s;
        QTest::newRow("text is kept as given, speaker and translation left out")
            << QList<double>{1} << QStringList{u" two\nlines "_s} << u"[00:01]  two\nlines "_s;
        QTest::newRow("a start that is not a number is written as zero")
            << QList<double>{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}
            << QStringList{u"a"_s, u"b"_s} << u"[00:00] a\n[00:00] b"_s;
    }

    void transcriptLines()
    {
        QFETCH(QList<double>, starts);
        QFETCH(QStringList, texts);
        QFETCH(QString, expected);
        QList<TranscriptSegment> segments;
        for (qsizetype i = 0; i < starts.size(); ++i)
            segments << segment(starts.at(i), texts.at(i));
        const Outcome outcome = run(segments);
        QCOMPARE(outcome.kind, u"ok"_s);
        QCOMPARE(sentMessages(onlyRequest()).value(1).content, expected);
        QCOMPARE(outcome.summary.fullTranscript, expected);
    }

    void aStretchNotTranscribedIsSaidInItsPlace_data()
    {
        QTest::addColumn<QList<TranscriptSegment>>("segments");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("chinese");
        const auto gap = [](double start, double end, std::optional<QString> audio) {
            TranscriptSegment entry(start, end, u"Not transcribed: the network was gone"_s, std::nullopt, u"en"_s,
                                    std::nullopt);
            entry.gap = TranscriptSegment::Gap{u"the network was gone"_s, std::move(audio)};
            return entry;
        };
        const QString kept = u"audio/00h00m11s-00h01m10s.wav"_s;
        QTest::newRow("its stretch and that its audio is kept, at its time")
            << QList<TranscriptSegment>{segment(0.5, u"Hello"_s), gap(11.9, 70.7, kept), segment(71, u"Back"_s)}
            << u"[00:00] Hello\n[00:11] (Not transcribed: 00:11–01:10; its audio is kept with the meeting)\n"_s
               u"[01:11] Back"_s
            << false;
        QTest::newRow("one whose audio could not be kept says so")
            << QList<TranscriptSegment>{gap(0, 45, std::nullopt), segment(45, u"Later"_s)}
            << u"[00:00] (Not transcribed: 00:00–00:45; no audio of it was kept)\n[00:45] Later"_s << false;
        QTest::newRow("stretches not transcribed have no language of their own")
            << QList<TranscriptSegment>{gap(0, 10, kept), segment(10, u"你好"_s, u"zh"_s), gap(12, 20, kept)}
            << u"[00:00] (Not transcribed: 00:00–00:10; its audio is kept with the meeting)\n[00:10] 你好\n"_s
               u"[00:12] (Not transcribed: 00:12–00:20; its audio is kept with the meeting)"_s
            << true;
    }

    // The minutes' request and their transcript say which stretches were not transcribed, in
    // their place, and whether their audio is kept.
    void aStretchNotTranscribedIsSaidInItsPlace()
    {
        QFETCH(QList<TranscriptSegment>, segments);
        QFETCH(QString, expected);
        QFETCH(bool, chinese);
        const Outcome outcome = run(segments);
        QCOMPARE(outcome.kind, u"ok"_s);
        const QList<ChatMessage> messages = sentMessages(onlyRequest());
        QCOMPARE(messages.value(0).content, chinese ? chinesePrompt : englishPrompt);
        QCOMPARE(messages.value(1).content, expected);
        QCOMPARE(outcome.summary.fullTranscript, expected);
    }

    void promptFollowsThePrimaryLanguage_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("three of five in Chinese gives the Chinese prompt")
            << QStringList{u"zh"_s, u"en-US"_s, u"zh"_s, u"en-US"_s, u"zh"_s} << true;
        QTest::newRow("two of three in Chinese gives the Chinese prompt")
            << QStringList{u"zh"_s, u"zh"_s, u"en-US"_s} << true;
        QTest::newRow("one Chinese segment alone gives the Chinese prompt") << QStringList{u"zh"_s} << true;
        QTest::newRow("exactly half in Chinese stays English")
            << QStringList{u"zh"_s, u"en-US"_s, u"zh"_s, u"en-US"_s} << false;
        QTest::newRow("batch segments tagged en give the English prompt") << QStringList{u"en"_s, u"en"_s} << false;
        QTest::newRow("regional Chinese codes do not count") << QStringList{u"zh-CN"_s, u"zh-Hans"_s, u"ZH"_s} << false;
    }

    void promptFollowsThePrimaryLanguage()
    {
        QFETCH(QStringList, languages);
        QFETCH(bool, chinese);
        QList<TranscriptSegment> segments;
        for (const QString &language : languages)
            segments << segment(0, u"text"_s, language);
        QCOMPARE(run(segments).kind, u"ok"_s);
        const QList<ChatMessage> messages = sentMessages(onlyRequest());
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).role, u"system"_s);
        QCOMPARE(messages.at(0).content, chinese ? chinesePrompt : englishPrompt);
        QCOMPARE(messages.at(0).content.toUtf8().size(), chinese ? 376 : 374);
    }

    void decodesTheReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("keyPoints"); // for "ok"
        QTest::addColumn<QStringList>("decisions");

        const QString json = QString::fromUtf8(minutesJson);
        const QStringList costs{u"Costs rose"_s};
        const QStringList travel{u"Cut travel"_s};
        QTest::newRow("plain JSON") << json << u"ok"_s << costs << travel;
        QTest::newRow("fence marked json with blank lines around")
            << u"\n\n  ```json\n"_s + json + u"\n```  \n\n"_s << u"ok"_s << costs << travel;
        QTest::newRow("bare fence") << u"```\n"_s + json + u"\n```"_s << u"ok"_s << costs << travel;
        QTest::newRow("members beyond the four are ignored")
            << u"{\"title\":\"Budget review\",\"summary\":7,\"keyPoints\":[\"Costs rose\"],\"decisions\":[\"Cut "
               "travel\"],\"actionItems\":[\"Ana: draft the memo\"],\"extra\":null}"_s
            << u"ok"_s << costs << travel;
        QTest::newRow("lists taken as they are: empty, untrimmed, more than seven")
            << u"{\"title\":\"Budget review\",\"keyPoints\":[\" 1\",\"2 \",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\"],"
               "\"decisions\":[],\"actionItems\":[\"Ana: draft the memo\"]}"_s
            << u"ok"_s << QStringList{u" 1"_s, u"2 "_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s}
            << QStringList();

        const QStringList none;
        QTest::newRow("zero characters") << QString() << u"emptyResponse"_s << none << none;
        QTest::newRow("a fence around nothing") << u"```json\n```"_s << u"parseError"_s << none << none;
        QTest::newRow("prose before the JSON")
            << u"Here are the minutes:\n"_s + json << u"parseError"_s << none << none;
        QTest::newRow("prose after the closing fence")
            << u"```json\n"_s + json + u"\n```\nHope this helps."_s << u"parseError"_s << none << none;
        QTest::newRow("a second object after the first") << json + json << u"parseError"_s << none << none;
        QTest::newRow("not JSON") << u"Budget review"_s << u"parseError"_s << none << none;
        QTest::newRow("an array, not an object") << u"["_s + json + u"]"_s << u"parseError"_s << none << none;
        QTest::newRow("decisions missing")
            << u"{\"title\":\"t\",\"keyPoints\":[],\"actionItems\":[]}"_s << u"parseError"_s << none << none;
        QTest::newRow("decisions null") << u"{\"title\":\"t\",\"keyPoints\":[],\"decisions\":null,\"actionItems\":[]}"_s
                                        << u"parseError"_s << none << none;
        QTest::newRow("title a number") << u"{\"title\":1,\"keyPoints\":[],\"decisions\":[],\"actionItems\":[]}"_s
                                        << u"parseError"_s << none << none;
        QTest::newRow("key points a text, not a list")
            << u"{\"title\":\"t\",\"keyPoints\":\"a\",\"decisions\":[],\"actionItems\":[]}"_s << u"parseError"_s << none
            << none;
        QTest::newRow("an action item that is not text")
            << u"{\"title\":\"t\",\"keyPoints\":[],\"decisions\":[],\"actionItems\":[\"a\",2]}"_s << u"parseError"_s
            << none << none;
        QTest::newRow("member names are case-sensitive")
            << u"{\"Title\":\"t\",\"keyPoints\":[],\"decisions\":[],\"actionItems\":[]}"_s << u"parseError"_s << none
            << none;
    }

    void decodesTheReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, kind);
        QFETCH(QStringList, keyPoints);
        QFETCH(QStringList, decisions);
        m_server->enqueue(MockResponse::json(200, openAIReply(reply)));
        const QDateTime before = QDateTime::currentDateTime();
        const Outcome outcome = run({segment(3, u"We talked."_s)}, u"sk-test"_s, u"m"_s, 1234.5);
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(outcome.kind, kind);
        if (kind == u"emptyResponse"_s)
            QCOMPARE(outcome.description, u"LLM returned an empty response for meeting summary"_s);
        if (kind == u"parseError"_s)
            QCOMPARE(outcome.description, u"Failed to parse meeting summary from LLM response"_s);
        if (kind != u"ok"_s)
            return;
        const MeetingSummary &summary = outcome.summary;
        QCOMPARE(summary.title, u"Budget review"_s);
        QCOMPARE(summary.keyPoints, keyPoints);
        QCOMPARE(summary.decisions, decisions);
        QCOMPARE(summary.actionItems, QStringList{u"Ana: draft the memo"_s});
        QCOMPARE(summary.duration, 1234.5);
        QCOMPARE(summary.fullTranscript, u"[00:03] We talked."_s);
        QVERIFY(summary.date >= before && summary.date <= after);
    }

    // The chat service's own failures reach the caller as they are, never as a parse error.
    void chatFailuresPassThroughUnchanged_data()
    {
        QTest::addColumn<MockResponse>("response");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("description");
        QTest::newRow("error status") << MockResponse::text(500, "The server had an error") << u"llm:apiError"_s
                                      << u"LLM API error (500): The server had an error"_s;
        QTest::newRow("reply without choices") << MockResponse::json(200, R"({"choices":[]})") << u"llm:emptyResponse"_s
                                               << u"LLM returned empty response"_s;
        QTest::newRow("reply body that is not chat JSON")
            << MockResponse::json(200, "not json") << u"decoding"_s << QString();
        MockResponse dropped;
        dropped.closeWithoutReply = true;
        QTest::newRow("connection dropped") << dropped << u"network"_s << QString();
    }

    void chatFailuresPassThroughUnchanged()
    {
        QFETCH(MockResponse, response);
        QFETCH(QString, kind);
        QFETCH(QString, description);
        m_server->enqueue(response);
        const Outcome outcome = run({segment(0, u"Hello"_s)});
        QCOMPARE(outcome.kind, kind);
        if (!description.isEmpty())
            QCOMPARE(outcome.description, description);
        QCOMPARE(m_server->requests().size(), 1);
    }

    void ollamaMakesMinutesWithoutAKey()
    {
        Settings::setValue(u"llmProvider"_s, u"ollama"_s);
        Settings::setValue(u"openaiBaseURL"_s, u"http://127.0.0.1:1"_s); // never used
        const Outcome outcome = run({segment(0, u"Hello"_s)}, std::nullopt, u"qwen3:8b"_s);
        QCOMPARE(outcome.kind, u"ok"_s);
        QCOMPARE(outcome.summary.title, u"Budget review"_s);
        const MockRequest request = onlyRequest();
        QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object().value(u"model"_s).toString(), u"qwen3:8b"_s);
    }
};

MQ_TEST_MAIN(TestMeetingSummarizer)
#include "tst_meetingsummarizer.moc"
