#include "MockHttpServer.h"
#include "MultipartParser.h"
#include "ServiceDoubles.h"
#include "TestMain.h"

#include "foundation/DecodingError.h"
#include "foundation/FileReadError.h"
#include "foundation/NetworkError.h"
#include "foundation/ServiceRequest.h"
#include "foundation/Settings.h"
#include "services/KeychainService.h"
#include "speech/OpenAITranscriptionProvider.h"
#include "speech/TranscriptionProvider.h"
#include "speech/TranscriptionRequest.h"
#include "speech/TranscriptionService.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

enum class Call { provider, plain, diarized };

// What a call ended with: the returned text (segments as compact JSON) or the error's type
// and description.
struct Outcome
{
    QString value;
    QString errorType;
    QString description;
    int networkCode = 0;
};

const QString apiKey = u"sk-test-\u00e9key"_s;

// Audio bytes that would break a careless encoder: NUL, CR LF, dashes, a fake delimiter.
const QByteArray audioBytes = QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + "\r\n--\r\n\x00\xff\xfe" +
                              "\r\n--NOT-THE-BOUNDARY--\r\n" + QByteArray(300, '\x7f');

QCoro::Task<QString> start(Call call, QString file, QString language, std::optional<QString> prompt)
{
    switch (call) {
    case Call::provider: {
        OpenAITranscriptionProvider provider(apiKey);
        co_return co_await provider.transcribe(file, language, prompt);
    }
    case Call::plain:
        co_return co_await TranscriptionService::transcribe(file, apiKey, language);
    case Call::diarized: {
        const QList<TranscriptionService::DiarizedSegment> segments =
            co_await TranscriptionService::transcribeWithDiarization(file, apiKey);
        TranscriptionService::DiarizedResponse response;
        response.segments = segments;
        co_return QString::fromUtf8(
            QJsonDocument(response.toJson().value(u"segments"_s).toArray()).toJson(QJsonDocument::Compact));
    }
    }
    co_return QString();
}

// Catches inside the coroutine: QCoro::waitFor never returns when the awaited task throws.
QCoro::Task<Outcome> capture(QCoro::Task<QString> task)
{
    Outcome outcome;
    try {
        outcome.value = co_await task;
    } catch (const TranscriptionError &e) {
        outcome.errorType = u"TranscriptionError"_s;
        outcome.description = e.errorDescription();
    } catch (const NetworkError &e) {
        outcome.errorType = u"NetworkError"_s;
        outcome.description = e.errorDescription();
        outcome.networkCode = int(e.code());
    } catch (const DecodingError &e) {
        outcome.errorType = u"DecodingError"_s;
        outcome.description = e.errorDescription();
    } catch (const FileReadError &e) {
        outcome.errorType = u"FileReadError"_s;
        outcome.description = e.errorDescription();
    } catch (const std::exception &e) {
        outcome.errorType = u"other"_s;
        outcome.description = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

Outcome run(Call call, const QString &file, const QString &language = u"auto"_s,
            const std::optional<QString> &prompt = std::nullopt)
{
    return QCoro::waitFor(capture(start(call, file, language, prompt)));
}

// The body written out by hand, independent of the product's encoder.
QByteArray expectedBody(const QByteArray &boundary, const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n";
        body += "\r\n";
        body += value.toUtf8() + "\r\n";
    }
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n";
    body += "\r\n";
    body += audioBytes + "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

using Fields = QList<QPair<QString, QString>>;

} // namespace

Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(MockResponse)

class TestTranscriptionRequests : public QObject
{
    Q_OBJECT

    MockHttpServer *m_server = nullptr;
    QTemporaryDir m_dir;
    QString m_file;

    // Larger than the blocks the file is streamed in, with an odd end.
    static QByteArray longRecording()
    {
        QByteArray audio(3 * 256 * 1024 + 5, Qt::Uninitialized);
        for (qsizetype i = 0; i < audio.size(); ++i)
            audio[i] = char((i * 31 + i / 509) & 0xff);
        return audio;
    }

    static bool writeLongRecording(const QString &path)
    {
        const QByteArray audio = longRecording();
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(audio) == audio.size();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        KeychainService::saveOpenAIKey(apiKey);
        QVERIFY(m_dir.isValid());
        // Named unlike "audio.wav" so the fixed file name is visible in the body.
        m_file = m_dir.filePath(u"recording-1.m4a"_s);
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(audioBytes);
    }

    void init()
    {
        m_server = new MockHttpServer(this);
        Settings::setValue(u"openaiBaseURL"_s, m_server->url().toString());
        TranscriptionRequest::setTimeoutScaleForTesting(1.0);
    }

    void cleanup()
    {
        delete m_server;
        m_server = nullptr;
    }

    void requestLayout_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QString>>("prompt");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QString>("storedModel"); // "transcriptionModel"; empty: none stored

        // Today's file model takes its language hint as a list; the older ones take one.
        const QPair<QString, QString> model{u"model"_s, u"gpt-transcribe"_s};
        const QString hint = u"languages[]"_s;
        const QPair<QString, QString> json{u"response_format"_s, u"json"_s};
        const Fields diarized{{u"model"_s, u"gpt-4o-transcribe-diarize"_s},
                              {u"response_format"_s, u"diarized_json"_s},
                              {u"language"_s, u"en"_s},
                              {u"chunking_strategy"_s, u"auto"_s}};
        const std::optional<QString> none;

        QTest::newRow("provider auto, no prompt")
            << Call::provider << u"auto"_s << none << Fields{model, json} << QString();
        QTest::newRow("provider auto, prompt")
            << Call::provider << u"auto"_s << std::optional(u"Murmelquill, Kubernetes"_s)
            << Fields{model, json, {u"prompt"_s, u"Murmelquill, Kubernetes"_s}} << QString();
        QTest::newRow("provider en-US, prompt")
            << Call::provider << u"en-US"_s << std::optional(u"hint"_s)
            << Fields{model, json, {hint, u"en"_s}, {u"prompt"_s, u"hint"_s}} << QString();
        QTest::newRow("provider zh, empty prompt left out") << Call::provider << u"zh"_s << std::optional(QString())
                                                            << Fields{model, json, {hint, u"zh"_s}} << QString();
        QTest::newRow("provider en-GB, blank prompt sent unchanged")
            << Call::provider << u"en-GB"_s << std::optional(u"  \t "_s)
            << Fields{model, json, {hint, u"en"_s}, {u"prompt"_s, u"  \t "_s}} << QString();
        QTest::newRow("provider one-letter code, multi-line UTF-8 prompt")
            << Call::provider << u"x"_s << std::optional(u" Gr\u00f6\u00dfe, \u65e5\u672c\u8a9e\nzweite Zeile "_s)
            << Fields{model,
                      json,
                      {hint, u"x"_s},
                      {u"prompt"_s, u" Gr\u00f6\u00dfe, \u65e5\u672c\u8a9e\nzweite Zeile "_s}}
            << QString();
        QTest::newRow("provider AUTO is not auto")
            << Call::provider << u"AUTO"_s << none << Fields{model, json, {hint, u"AU"_s}} << QString();
        QTest::newRow("plain auto") << Call::plain << u"auto"_s << none << Fields{model, json} << QString();
        QTest::newRow("plain en-US") << Call::plain << u"en-US"_s << none << Fields{model, json, {hint, u"en"_s}}
                                     << QString();
        QTest::newRow("plain zh") << Call::plain << u"zh"_s << none << Fields{model, json, {hint, u"zh"_s}}
                                  << QString();
        // The speaker-labelling model takes no prompt, and always English.
        QTest::newRow("diarized, Chinese") << Call::diarized << u"zh"_s << none << diarized << QString();
        QTest::newRow("diarized, auto") << Call::diarized << u"auto"_s << none << diarized << QString();
        const QPair<QString, QString> older{u"model"_s, u"gpt-4o-transcribe"_s};
        QTest::newRow("provider en-US to the older model, one language")
            << Call::provider << u"en-US"_s << std::optional(u"hint"_s)
            << Fields{older, json, {u"language"_s, u"en"_s}, {u"prompt"_s, u"hint"_s}} << older.second;
        QTest::newRow("plain zh to the older model, one language")
            << Call::plain << u"zh"_s << none << Fields{older, json, {u"language"_s, u"zh"_s}} << older.second;
        QTest::newRow("plain zh to a model newer than the app, a list")
            << Call::plain << u"zh"_s << none << Fields{{u"model"_s, u"gpt-transcribe-2"_s}, json, {hint, u"zh"_s}}
            << u"gpt-transcribe-2"_s;
    }

    void requestLayout()
    {
        QFETCH(Call, call);
        QFETCH(QString, language);
        QFETCH(std::optional<QString>, prompt);
        QFETCH(Fields, fields);
        QFETCH(QString, storedModel);
        if (!storedModel.isEmpty())
            Settings::setValue(u"transcriptionModel"_s, storedModel);
        const auto forget = qScopeGuard([] { Settings::remove(u"transcriptionModel"_s); });

        m_server->enqueue(call == Call::diarized ? MockResponse::json(200, R"({"text":"hi","segments":[]})")
                                                 : MockResponse::json(200, R"({"text":"hi"})"));
        const Outcome outcome = run(call, m_file, language, prompt);
        QCOMPARE(outcome.errorType, QString());

        QCOMPARE(m_server->requests().size(), 1);
        const MockRequest request = m_server->requests().constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/audio/transcriptions"));
        QCOMPARE(request.header("Authorization"), "Bearer " + apiKey.toUtf8());

        const QByteArray contentType = request.header("Content-Type");
        QVERIFY2(contentType.startsWith("multipart/form-data; boundary="), contentType.constData());
        const QByteArray boundary = MultipartParser::boundaryFromContentType(contentType);
        static const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
        QVERIFY2(uuid.match(QString::fromLatin1(boundary)).hasMatch(), boundary.constData());

        QCOMPARE(request.body, expectedBody(boundary, fields));

        // The same body read back part by part.
        const MultipartBody parsed = MultipartParser::parse(contentType, request.body);
        QVERIFY2(parsed.isValid(), qPrintable(parsed.error));
        QCOMPARE(parsed.fields(), fields);
        QCOMPARE(parsed.parts.size(), fields.size() + 1);
        const MultipartPart file = parsed.parts.constLast();
        QCOMPARE(file.name, QByteArray("file"));
        QCOMPARE(file.filename, std::optional(QByteArray("audio.wav")));
        QCOMPARE(file.contentType, QByteArray("audio/wav"));
        QCOMPARE(file.body, audioBytes);
    }

    void aLongRecordingArrivesByteForByte()
    {
        const QString path = m_dir.filePath(u"long-recording.wav"_s);
        QVERIFY(writeLongRecording(path));
        const QByteArray audio = longRecording();

        m_server->enqueue(MockResponse::json(200, R"({"text":"long"})"));
        QCOMPARE(run(Call::provider, path, u"en-US"_s, u"hint"_s).value, u"long"_s);
        const MockRequest request = m_server->requests().constFirst();
        const QByteArray contentType = request.header("Content-Type");
        const MultipartBody parsed = MultipartParser::parse(contentType, request.body);
        QVERIFY2(parsed.isValid(), qPrintable(parsed.error));
        QCOMPARE(parsed.parts.size(), 5);
        QVERIFY(parsed.parts.constLast().body == audio);
        QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
    }

    void eachRequestHasItsOwnBoundary()
    {
        // Two calls in flight at once (a meeting chunk during a dictation) stay independent.
        m_server->setHandler([](const MockRequest &request) {
            const bool diarized = request.body.contains("gpt-4o-transcribe-diarize");
            MockResponse response = diarized ? MockResponse::json(200, R"({"text":"x","segments":[
                {"speaker":"A","text":"meeting","start":0,"end":1}]})")
                                             : MockResponse::json(200, R"({"text":"dictation"})");
            response.delayMs = diarized ? 150 : 0;
            return response;
        });
        QCoro::Task<Outcome> meeting = capture(start(Call::diarized, m_file, u"auto"_s, std::nullopt));
        QCOMPARE(run(Call::provider, m_file).value, u"dictation"_s);
        QCOMPARE(QCoro::waitFor(meeting).value, uR"([{"end":1,"speaker":"A","start":0,"text":"meeting"}])"_s);
        QCOMPARE(m_server->requests().size(), 2);
        QVERIFY(m_server->requests().at(0).header("Content-Type") != m_server->requests().at(1).header("Content-Type"));
    }

    void modelsComeFromTheSettings_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("model");
        QTest::newRow("provider: the chosen model")
            << Call::provider << QVariant(u"gpt-transcribe"_s) << u"gpt-transcribe"_s;
        QTest::newRow("plain: the chosen model") << Call::plain << QVariant(u"gpt-transcribe"_s) << u"gpt-transcribe"_s;
        QTest::newRow("diarized: the chosen model")
            << Call::diarized << QVariant(u"gpt-next-diarize"_s) << u"gpt-next-diarize"_s;
        QTest::newRow("provider: nothing stored, the default") << Call::provider << QVariant() << u"gpt-transcribe"_s;
        QTest::newRow("plain: a blank setting counts as absent")
            << Call::plain << QVariant(u"  "_s) << u"gpt-transcribe"_s;
        QTest::newRow("diarized: a setting that is not text, the default")
            << Call::diarized << QVariant(7) << u"gpt-4o-transcribe-diarize"_s;
    }

    void modelsComeFromTheSettings()
    {
        QFETCH(Call, call);
        QFETCH(QVariant, stored);
        QFETCH(QString, model);
        const QString key = call == Call::diarized ? u"diarizationModel"_s : u"transcriptionModel"_s;
        if (stored.isValid())
            Settings::setValue(key, stored);
        const auto forget = qScopeGuard([key] { Settings::remove(key); });
        m_server->enqueue(call == Call::diarized ? MockResponse::json(200, R"({"text":"hi","segments":[]})")
                                                 : MockResponse::json(200, R"({"text":"hi"})"));
        QCOMPARE(run(call, m_file).errorType, QString());
        const MockRequest request = m_server->requests().constFirst();
        const MultipartBody parsed = MultipartParser::parse(request.header("Content-Type"), request.body);
        QCOMPARE(parsed.fields().constFirst(), qMakePair(u"model"_s, model));
    }

    void theDefaultIsServedOnEveryAnnouncedDay_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QDate>("day");
        for (const QDate &day : {QDate(2026, 12, 13), QDate(2027, 3, 1)}) {
            const QByteArray on = day.toString(Qt::ISODate).toLatin1();
            QTest::addRow("the dictation on %s", on.constData()) << Call::provider << day;
            QTest::addRow("the set-up wizard's test on %s", on.constData()) << Call::plain << day;
        }
    }

    void theDefaultIsServedOnEveryAnnouncedDay()
    {
        // The mock answers as the service does on that day; the model that takes a list of
        // languages names the ones it heard.
        QFETCH(Call, call);
        QFETCH(QDate, day);
        const ServiceDoubles::Day asOn(day);
        m_server->setDefaultResponse(MockResponse::json(200, R"({"text":"Hello."})"));
        const Outcome outcome = run(call, m_file, u"en-GB"_s);
        QCOMPARE(outcome.errorType, QString());
        QCOMPARE(outcome.value, u"Hello."_s);
    }

    void aRefusedModelIsNamed_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("model");
        QTest::newRow("provider") << Call::provider << u"gpt-transcribe"_s;
        QTest::newRow("plain") << Call::plain << u"gpt-transcribe"_s;
        QTest::newRow("diarized") << Call::diarized << u"gpt-4o-transcribe-diarize"_s;
    }

    void aRefusedModelIsNamed()
    {
        // As the service answers once a model is shut down.
        QFETCH(Call, call);
        QFETCH(QString, model);
        m_server->enqueue(MockResponse::json(404, R"({"error":{"message":"The model does not exist.",)"
                                                  R"("type":"invalid_request_error","code":"model_not_found"}})"));
        const Outcome outcome = run(call, m_file);
        QCOMPARE(outcome.errorType, u"TranscriptionError"_s);
        QCOMPARE(outcome.description, u"The model \""_s + model +
                                          u"\" was not found (404): the service does not offer it, or no longer "_s
                                          u"does. Choose another model on the Provider page."_s);
    }

    void replies_data()
    {
        QTest::addColumn<MockResponse>("response");
        QTest::addColumn<QString>("errorType");
        QTest::addColumn<QString>("description");

        const QByteArray multiline = "{\n  \"error\": {\"message\": \"Incorrect API key provided\"}\n}\n";
        MockResponse closed;
        closed.closeWithoutReply = true;
        MockResponse truncated = MockResponse::json(200, R"({"text":"cut off in the middle"})");
        truncated.truncateAfter = 10;
        MockResponse noContentType;
        noContentType.status = 503;
        noContentType.body = "busy";

        QTest::newRow("201 is not success") << MockResponse::json(201, R"({"text":"hi"})") << u"TranscriptionError"_s
                                            << u"Transcription API error (201): {\"text\":\"hi\"}"_s;
        QTest::newRow("401: the service's own message, not its JSON")
            << MockResponse::json(401, multiline) << u"TranscriptionError"_s
            << u"Transcription API error (401): Incorrect API key provided"_s;
        QTest::newRow("503: the service's message, with the key it quotes masked")
            << MockResponse::json(503, R"({"error":{"message":"The server is overloaded (key )" + apiKey.toUtf8() +
                                           R"().","type":"server_error","code":null}})")
            << u"TranscriptionError"_s << u"Transcription API error (503): The server is overloaded (key ••••)."_s;
        QTest::newRow("an error whose message is no text shows the body")
            << MockResponse::json(500, R"({"error":{"message":7}})") << u"TranscriptionError"_s
            << u"Transcription API error (500): {\"error\":{\"message\":7}}"_s;
        QTest::newRow("500 with an empty body")
            << MockResponse::text(500, {}) << u"TranscriptionError"_s << u"Transcription API error (500): "_s;
        QTest::newRow("503 plain text") << noContentType << u"TranscriptionError"_s
                                        << u"Transcription API error (503): busy"_s;
        QTest::newRow("400 with a non-UTF-8 body")
            << MockResponse::text(400, "bad \xff\xfe request") << u"TranscriptionError"_s
            << u"Transcription API error (400): Unknown error"_s;
        QTest::newRow("429 with a UTF-8 body")
            << MockResponse::text(429, "zu viele Anfragen \xe2\x80\x94 sp\xc3\xa4ter") << u"TranscriptionError"_s
            << u"Transcription API error (429): zu viele Anfragen \u2014 sp\u00e4ter"_s;
        QTest::newRow("200 that is not JSON") << MockResponse::text(200, "hello") << u"DecodingError"_s << QString();
        QTest::newRow("200 with a JSON array")
            << MockResponse::json(200, R"(["text"])") << u"DecodingError"_s << QString();
        QTest::newRow("connection closed without a reply")
            << closed << u"NetworkError"_s << u"The network connection was lost."_s;
        QTest::newRow("200 with a truncated body") << truncated << u"NetworkError"_s << QString();

        QTest::newRow("401 quoting the stored key shows it masked")
            << MockResponse::json(401, "{\"error\":\"Incorrect API key provided: " + apiKey.toUtf8() + "\"}")
            << u"TranscriptionError"_s
            << u"Transcription API error (401): {\"error\":\"Incorrect API key provided: ••••\"}"_s;
        QTest::newRow("500 with an 8 MB body shows its beginning")
            << MockResponse::text(500, QByteArray(8'000'000, 'x')) << u"TranscriptionError"_s
            << u"Transcription API error (500): "_s + QString(ServiceRequest::maxErrorTextLength, u'x') + u"…"_s;
        MockResponse redirect = MockResponse::text(307, "moved");
        redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/v1/audio/elsewhere")));
        QTest::newRow("307 redirect of the upload is not followed")
            << redirect << u"NetworkError"_s
            << u"The service redirected the request to another address; it was not sent again."_s;
        redirect.status = 308;
        QTest::newRow("308 redirect of the upload is not followed")
            << redirect << u"NetworkError"_s
            << u"The service redirected the request to another address; it was not sent again."_s;
    }

    void replies()
    {
        QFETCH(MockResponse, response);
        QFETCH(QString, errorType);
        QFETCH(QString, description);
        for (Call call : {Call::provider, Call::plain, Call::diarized}) {
            m_server->clearRequests();
            m_server->enqueue(response);
            const Outcome outcome = run(call, m_file);
            QCOMPARE(outcome.value, QString());
            QVERIFY2(outcome.errorType == errorType, qPrintable(outcome.errorType + u": "_s + outcome.description));
            QVERIFY(!outcome.description.isEmpty());
            if (!description.isEmpty())
                QCOMPARE(outcome.description, description);
            QCOMPARE(m_server->requests().size(), 1); // nothing is retried
        }
    }

    void plainReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorType");

        QTest::newRow("text kept untrimmed")
            << QByteArray(R"({"text":"  Hello.\n\n "})") << u"  Hello.\n\n "_s << QString();
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"usage":{"seconds":3},"text":"Gr\u00fc\u00dfe","logprobs":null})") << u"Grüße"_s
            << QString();
        QTest::newRow("empty text") << QByteArray(R"({"text":""})") << QString() << QString();
        QTest::newRow("no text") << QByteArray(R"({"transcript":"hi"})") << QString() << u"DecodingError"_s;
        QTest::newRow("null text") << QByteArray(R"({"text":null})") << QString() << u"DecodingError"_s;
        QTest::newRow("number text") << QByteArray(R"({"text":5})") << QString() << u"DecodingError"_s;
        QTest::newRow("empty body") << QByteArray() << QString() << u"DecodingError"_s;
    }

    void plainReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, errorType);
        for (Call call : {Call::provider, Call::plain}) {
            m_server->enqueue(MockResponse::json(200, body));
            const Outcome outcome = run(call, m_file);
            QCOMPARE(outcome.errorType, errorType);
            QCOMPARE(outcome.value, text);
        }
    }

    void diarizedReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("segments");
        QTest::addColumn<QString>("errorType");

        QTest::newRow("segments in reply order")
            << QByteArray(R"({"text":"ignored","segments":[
                {"speaker":"B","text":" second ","start":4.25,"end":9,"id":"seg_1"},
                {"speaker":"A","text":"first","start":0,"end":4.25}]})")
            << uR"([{"end":9,"speaker":"B","start":4.25,"text":" second "},{"end":4.25,"speaker":"A","start":0,"text":"first"}])"_s
            << QString();
        QTest::newRow("no segments spoken") << QByteArray(R"({"text":"","segments":[]})") << u"[]"_s << QString();
        QTest::newRow("no text") << QByteArray(R"({"segments":[]})") << QString() << u"DecodingError"_s;
        QTest::newRow("no segments") << QByteArray(R"({"text":"hi"})") << QString() << u"DecodingError"_s;
        QTest::newRow("segments not an array")
            << QByteArray(R"({"text":"hi","segments":{}})") << QString() << u"DecodingError"_s;
        QTest::newRow("segment without end")
            << QByteArray(R"({"text":"hi","segments":[{"speaker":"A","text":"hi","start":0}]})") << QString()
            << u"DecodingError"_s;
        QTest::newRow("segment time as text")
            << QByteArray(R"({"text":"hi","segments":[{"speaker":"A","text":"hi","start":"0","end":1}]})") << QString()
            << u"DecodingError"_s;
        QTest::newRow("segment speaker null")
            << QByteArray(R"({"text":"hi","segments":[{"speaker":null,"text":"hi","start":0,"end":1}]})") << QString()
            << u"DecodingError"_s;
    }

    void diarizedReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, segments);
        QFETCH(QString, errorType);
        m_server->enqueue(MockResponse::json(200, body));
        const Outcome outcome = run(Call::diarized, m_file);
        QCOMPARE(outcome.errorType, errorType);
        QCOMPARE(outcome.value, segments);
    }

    // The reason reaches the user (the wizard's test, a meeting's gap entry): it names what is wrong.
    void decodingFailuresSayWhatIsWrong_data()
    {
        QTest::addColumn<bool>("diarized");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");

        QTest::newRow("plain: not JSON") << false << QByteArray("{") << u"the reply is not valid JSON (%1)."_s;
        QTest::newRow("plain: a list") << false << QByteArray("[]") << u"the reply is not a JSON object."_s;
        QTest::newRow("plain: no text") << false << QByteArray(R"({"transcript":"hi"})")
                                        << u"the key \"text\" is missing from the reply."_s;
        QTest::newRow("plain: null text")
            << false << QByteArray(R"({"text":null})") << u"the key \"text\" of the reply is null."_s;
        QTest::newRow("plain: number text")
            << false << QByteArray(R"({"text":5})") << u"the key \"text\" of the reply is not a string."_s;
        QTest::newRow("diarized: no segments")
            << true << QByteArray(R"({"text":"hi"})") << u"the key \"segments\" is missing from the reply."_s;
        QTest::newRow("diarized: segments not an array") << true << QByteArray(R"({"text":"hi","segments":{}})")
                                                         << u"the key \"segments\" of the reply is not an array."_s;
        QTest::newRow("diarized: a segment that is text")
            << true << QByteArray(R"({"text":"hi","segments":["hi"]})") << u"a segment is not a JSON object."_s;
        QTest::newRow("diarized: a segment without end")
            << true << QByteArray(R"({"text":"hi","segments":[{"speaker":"A","text":"hi","start":0}]})")
            << u"the key \"end\" is missing from a segment."_s;
        QTest::newRow("diarized: a segment's time as text")
            << true << QByteArray(R"({"text":"hi","segments":[{"speaker":"A","text":"hi","start":"0","end":1}]})")
            << u"the key \"start\" of a segment is not a number."_s;
        QTest::newRow("diarized: a segment's speaker null")
            << true << QByteArray(R"({"text":"hi","segments":[{"speaker":null,"text":"hi","start":0,"end":1}]})")
            << u"the key \"speaker\" of a segment is null."_s;
    }

    void decodingFailuresSayWhatIsWrong()
    {
        QFETCH(bool, diarized);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        if (reason.contains(u"%1"_s)) {
            QJsonParseError error;
            QJsonDocument::fromJson(body, &error);
            reason = reason.arg(error.errorString());
        }
        try {
            if (diarized)
                TranscriptionService::DiarizedResponse::decode(body);
            else
                TranscriptionService::WhisperResponse::decode(body);
            QFAIL("decoded");
        } catch (const DecodingError &e) {
            QCOMPARE(e.errorDescription(),
                     u"The data couldn't be read because it isn't in the correct format: "_s + reason);
        }
    }

    // Whether the service got the recording whole before the connection broke cannot be told
    // from here: sending it again could have it transcribed twice, so the call fails instead.
    void aBrokenUploadIsNeverSentAgain_data()
    {
        QTest::addColumn<bool>("inBody");
        QTest::newRow("closed in the middle of the body") << true;
        QTest::newRow("closed after the whole body, without an answer") << false;
    }

    void aBrokenUploadIsNeverSentAgain()
    {
        QFETCH(bool, inBody);
        const QString path = m_dir.filePath(u"broken-upload.wav"_s);
        QVERIFY(writeLongRecording(path));
        m_server->setDropInBody(inBody);
        MockResponse closed;
        closed.closeWithoutReply = true;
        m_server->setDefaultResponse(closed);
        for (Call call : {Call::provider, Call::plain, Call::diarized}) {
            m_server->clearRequests();
            const int droppedBefore = m_server->droppedInBody();
            const Outcome outcome = run(call, path);
            QVERIFY2(outcome.errorType == u"NetworkError"_s,
                     qPrintable(outcome.errorType + u": "_s + outcome.description));
            // In the body the socket may fail while writing, with Qt's own wording.
            if (!inBody)
                QCOMPARE(outcome.description, u"The network connection was lost."_s);
            QCOMPARE(m_server->droppedInBody() - droppedBefore, inBody ? 1 : 0);
            QCOMPARE(m_server->requests().size(), inBody ? 0 : 1);
        }
    }

    void unreadableFileSendsNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << m_dir.filePath(u"gone.wav"_s);
        QTest::newRow("a folder") << m_dir.path();
    }

    void unreadableFileSendsNothing()
    {
        QFETCH(QString, path);
        m_server->setDefaultResponse(MockResponse::json(200, R"({"text":"hi","segments":[]})"));
        for (Call call : {Call::provider, Call::plain, Call::diarized}) {
            const Outcome outcome = run(call, path);
            QCOMPARE(outcome.errorType, u"FileReadError"_s);
            QVERIFY2(outcome.description.contains(QFileInfo(path).fileName()), qPrintable(outcome.description));
        }
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void timeOuts_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("realSeconds");
        QTest::newRow("provider") << Call::provider << 60;
        QTest::newRow("plain") << Call::plain << 60;
        QTest::newRow("diarized") << Call::diarized << 120;
    }

    void timeOuts()
    {
        QFETCH(Call, call);
        QFETCH(int, realSeconds);
        const double scale = 0.005; // 60 s -> 300 ms
        TranscriptionRequest::setTimeoutScaleForTesting(scale);

        // A server that never answers.
        MockResponse silent = MockResponse::json(200, R"({"text":"late","segments":[]})");
        silent.delayMs = 60'000;
        m_server->enqueue(silent);
        QElapsedTimer clock;
        clock.start();
        Outcome outcome = run(call, m_file);
        QCOMPARE(outcome.errorType, u"NetworkError"_s);
        QCOMPARE(outcome.networkCode, int(QNetworkReply::TimeoutError));
        QCOMPARE(outcome.description, u"The request timed out."_s);
        QVERIFY2(clock.elapsed() >= qint64(realSeconds * 1000 * scale * 0.9),
                 qPrintable(QString::number(clock.elapsed())));

        // A server that keeps sending a byte at a time never goes quiet, yet the whole request
        // still ends at the deadline instead of when the body is complete.
        MockResponse trickle = MockResponse::json(200, QByteArray(R"({"text":")") + QByteArray(200, 'a') + "\"}");
        trickle.chunkSize = 1;
        trickle.chunkIntervalMs = 20;
        m_server->enqueue(trickle);
        outcome = run(call, m_file);
        QCOMPARE(outcome.errorType, u"NetworkError"_s);
        QCOMPARE(outcome.networkCode, int(QNetworkReply::TimeoutError));
    }

    void refusedConnectionIsANetworkError()
    {
        delete m_server;
        m_server = nullptr;
        const Outcome outcome = run(Call::plain, m_file);
        QCOMPARE(outcome.errorType, u"NetworkError"_s);
        QCOMPARE(outcome.description, u"Could not connect to the server."_s);
    }

    void baseAddressKeepsItsPath()
    {
        Settings::setValue(u"openaiBaseURL"_s, m_server->url().toString() + u"/proxy/"_s);
        m_server->enqueue(MockResponse::json(200, R"({"text":"ok"})"));
        QCOMPARE(run(Call::plain, m_file).value, u"ok"_s);
        QCOMPARE(m_server->requests().constFirst().path, QByteArray("/proxy/v1/audio/transcriptions"));
    }
};

MQ_TEST_MAIN(TestTranscriptionRequests)
#include "tst_transcriptionrequests.moc"
