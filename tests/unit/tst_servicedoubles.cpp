#include "TestMain.h"

#include "LiveServiceRig.h"
#include "MockHttpServer.h"
#include "MockWebSocketServer.h"
#include "MultipartParser.h"
#include "ServiceDoubles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebSocket>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;
using Fields = QList<QPair<QString, QString>>;

struct Answer
{
    int status = 0;
    QByteArray body;
};

Answer send(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url, const Headers &headers,
            const QByteArray &body = {})
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(5000);
    const Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return answer;
}

// A WAV header for `seconds` of 16 kHz mono float audio, then the samples.
QByteArray wav(double seconds)
{
    const quint32 data = quint32(seconds * 16000) * 4;
    QByteArray bytes("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x80\x3e\0\0\0\xfa\0\0\x04\0\x20\0data", 40);
    qToLittleEndian(data + 36, bytes.data() + 4);
    QByteArray size(4, Qt::Uninitialized);
    qToLittleEndian(data, size.data());
    return bytes + size + QByteArray(qsizetype(data), '\0');
}

QByteArray multipart(const Fields &fields, const QByteArray &file)
{
    QByteArray body;
    for (const auto &[name, value] : fields)
        body +=
            "--B\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n" + value.toUtf8() + "\r\n";
    body += "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\nContent-Type: "
            "audio/wav\r\n\r\n" +
            file + "\r\n--B--\r\n";
    return body;
}

QString errorCode(const QByteArray &body)
{
    const QJsonObject error = QJsonDocument::fromJson(body)[u"error"_s].toObject();
    return error.value(u"code"_s).toString() + error.value(u"type"_s).toString();
}

} // namespace

Q_DECLARE_METATYPE(Fields)
Q_DECLARE_METATYPE(Headers)

/// The test doubles answer as the services do today: the realtime service closes a beta-shaped
/// session with 4000, AssemblyAI refuses a stream without a model, the transcription service
/// refuses a prompt to the speaker-labelling model and a long file without chunking, the chat
/// services refuse retired names, and the model lists include names with shutdown dates.
class TestServiceDoubles : public QObject
{
    Q_OBJECT
    QNetworkAccessManager m_network;

private Q_SLOTS:
    void theRealtimeServiceClosesTheBetaShape_data()
    {
        QTest::addColumn<bool>("betaHeader");
        QTest::addColumn<QString>("firstEvent");
        QTest::newRow("the beta header") << true << QString();
        QTest::newRow("a transcription_session.update") << false << u"transcription_session.update"_s;
    }

    void theRealtimeServiceClosesTheBetaShape()
    {
        QFETCH(bool, betaHeader);
        QFETCH(QString, firstEvent);
        MockWebSocketServer server;
        QNetworkRequest request(QUrl(server.url().toString() + u"/v1/realtime?intent=transcription"_s));
        if (betaHeader)
            request.setRawHeader("OpenAI-Beta", "realtime=v1");
        QWebSocket socket;
        QStringList received;
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) { received << text; });
        connect(&socket, &QWebSocket::connected, this, [&] {
            if (!firstEvent.isEmpty())
                socket.sendTextMessage(u"{\"type\":\""_s + firstEvent + u"\",\"session\":{}}"_s);
        });
        QSignalSpy closed(&socket, &QWebSocket::disconnected);
        socket.open(request);
        QVERIFY(closed.wait(5000));
        QCOMPARE(int(socket.closeCode()), 4000);
        QCOMPARE(received.size(), 1);
        QCOMPARE(errorCode(received.first().toUtf8()), u"beta_api_shape_disabledinvalid_request_error"_s);
    }

    void theRealtimeServiceLeavesTodaysShapeToTheScript()
    {
        MockWebSocketServer server;
        QStringList scripted;
        server.setOnFrame([&](MockWebSocketConnection &, const MockFrame &frame) { scripted << frame.text(); });
        QWebSocket socket;
        connect(&socket, &QWebSocket::connected, this,
                [&] { socket.sendTextMessage(uR"({"type":"session.update","session":{"type":"transcription"}})"_s); });
        socket.open(QUrl(server.url().toString() + u"/v1/realtime?intent=transcription"_s));
        QTRY_COMPARE(scripted.size(), 1);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    void assemblyAIWantsASpeechModel_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("without speech_model") << u"sample_rate=16000&encoding=pcm_s16le"_s << false;
        QTest::newRow("with an empty speech_model") << u"sample_rate=16000&speech_model="_s << false;
        QTest::newRow("with speech_model")
            << u"sample_rate=16000&encoding=pcm_s16le&speech_model=universal-streaming-english"_s << true;
    }

    void assemblyAIWantsASpeechModel()
    {
        QFETCH(QString, query);
        QFETCH(bool, accepted);
        MockWebSocketServer server;
        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        QSignalSpy failed(&socket, &QWebSocket::disconnected);
        socket.open(QUrl(server.url().toString() + u"/v3/ws?"_s + query));
        QTRY_VERIFY(connected.size() + failed.size() > 0);
        QCOMPARE(connected.size(), accepted ? 1 : 0);
        QCOMPARE(server.connections().size(), accepted ? 1 : 0);
    }

    void theTranscriptionServiceRefusesOldShapes_data()
    {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("status"); // 200: left to the script
        QTest::addColumn<QString>("param");
        const QPair<QString, QString> diarize{u"model"_s, u"gpt-4o-transcribe-diarize"_s};
        const QPair<QString, QString> format{u"response_format"_s, u"diarized_json"_s};
        const QPair<QString, QString> chunking{u"chunking_strategy"_s, u"auto"_s};
        QTest::newRow("a prompt to the speaker-labelling model")
            << QList{diarize, format, chunking, qMakePair(u"prompt"_s, u"Ana, Bo"_s)} << 5.0 << 400 << u"prompt"_s;
        QTest::newRow("a speaker-labelled file over 30 s without chunking")
            << QList{diarize, format} << 31.0 << 400 << u"chunking_strategy"_s;
        QTest::newRow("a speaker-labelled file over 30 s with chunking")
            << QList{diarize, format, chunking} << 45.0 << 200 << QString();
        QTest::newRow("a short speaker-labelled file without chunking")
            << QList{diarize, format} << 29.0 << 200 << QString();
        QTest::newRow("a prompt to the plain model")
            << QList{qMakePair(u"model"_s, u"gpt-4o-transcribe"_s), qMakePair(u"prompt"_s, u"Ana"_s)} << 40.0 << 200
            << QString();
    }

    void theTranscriptionServiceRefusesOldShapes()
    {
        QFETCH(Fields, fields);
        QFETCH(double, seconds);
        QFETCH(int, status);
        QFETCH(QString, param);
        MockHttpServer server;
        server.setDefaultResponse(MockResponse::json(200, R"({"text":"scripted"})"));
        const Answer answer =
            send(m_network, "POST", QUrl(server.url().toString() + u"/v1/audio/transcriptions"_s),
                 {{"Content-Type", "multipart/form-data; boundary=B"}}, multipart(fields, wav(seconds)));
        QCOMPARE(answer.status, status);
        QCOMPARE(QJsonDocument::fromJson(answer.body)[u"error"_s][u"param"_s].toString(), param);
    }

    void chatServicesRefuseRetiredNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("Claude: a 4.6 id with a date")
            << u"/v1/messages"_s << u"claude-sonnet-4-6-20250514"_s << 404 << u"not_found_error"_s;
        QTest::newRow("Claude: the retired Claude 4")
            << u"/v1/messages"_s << u"claude-opus-4-20250514"_s << 404 << u"not_found_error"_s;
        QTest::newRow("Claude: the id it serves") << u"/v1/messages"_s << u"claude-sonnet-4-6"_s << 200 << QString();
        QTest::newRow("OpenAI: a name shut down")
            << u"/v1/chat/completions"_s << u"gpt-5-mini"_s << 404 << u"model_not_found"_s;
        QTest::newRow("OpenAI: a name still served")
            << u"/v1/chat/completions"_s << u"gpt-4o-mini"_s << 200 << QString();
        QTest::newRow("DeepSeek: its retired default, said with a 400")
            << u"/chat/completions"_s << u"deepseek-chat"_s << 400 << QString();
    }

    void chatServicesRefuseRetiredNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, model);
        QFETCH(int, status);
        QFETCH(QString, code);
        MockHttpServer server;
        server.setDefaultResponse(MockResponse::json(200, "{}"));
        const Answer answer =
            send(m_network, "POST", QUrl(server.url().toString() + path), {{"Content-Type", "application/json"}},
                 QJsonDocument(QJsonObject{{u"model"_s, model}}).toJson());
        QCOMPARE(answer.status, status);
        QCOMPARE(errorCode(answer.body).remove(u"invalid_request_error"_s), code);
    }

    void modelListsIncludeNamesWithShutdownDates_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("dated"); // "id shutdown_date" of the first entry with one
        QTest::newRow("OpenAI") << u"/v1/models"_s << Headers{{"Authorization", "Bearer k"}} << 200
                                << u"gpt-5.1 2027-04-01"_s;
        QTest::newRow("OpenAI without a key") << u"/v1/models"_s << Headers{} << 401 << QString();
        QTest::newRow("Claude") << u"/v1/models?limit=1000"_s
                                << Headers{{"x-api-key", "k"}, {"anthropic-version", "2023-06-01"}} << 200 << QString();
        QTest::newRow("Claude without the version")
            << u"/v1/models"_s << Headers{{"x-api-key", "k"}} << 400 << QString();
        QTest::newRow("DeepSeek") << u"/models"_s << Headers{{"Authorization", "Bearer k"}} << 200 << QString();
    }

    void modelListsIncludeNamesWithShutdownDates()
    {
        QFETCH(QString, path);
        QFETCH(Headers, headers);
        QFETCH(int, status);
        QFETCH(QString, dated);
        MockHttpServer server;
        // The lists answer by themselves and leave the script's answers for other requests.
        server.enqueue(MockResponse::json(200, "scripted"));
        const Answer answer = send(m_network, "GET", QUrl(server.url().toString() + path), headers);
        QCOMPARE(answer.status, status);
        QString firstDated;
        for (const QJsonValue &model : QJsonDocument::fromJson(answer.body)[u"data"_s].toArray())
            if (firstDated.isEmpty() && model[u"shutdown_date"_s].isString())
                firstDated = model[u"id"_s].toString() + u" "_s + model[u"shutdown_date"_s].toString();
        QCOMPARE(firstDated, dated);
        QCOMPARE(send(m_network, "GET", QUrl(server.url().toString() + u"/other"_s), {}).body, "scripted"_ba);
    }

    void theServicesAnswerAsOnTheirDay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // of the refusal
        const QString chat = u"/v1/chat/completions"_s;
        const QString files = u"/v1/audio/transcriptions"_s;
        const QString gone = u"The model `%1` does not exist or you do not have access to it."_s;
        QTest::newRow("the OpenAI chat default of the last release, the day before its shutdown")
            << QDate(2027, 1, 13) << chat << u"gpt-4o-mini"_s << 200 << QString();
        QTest::newRow("the OpenAI chat default of the last release, on its shutdown day")
            << QDate(2027, 1, 14) << chat << u"gpt-4o-mini"_s << 404 << gone.arg(u"gpt-4o-mini"_s);
        QTest::newRow("its successor after every announced day")
            << QDate(2027, 5, 1) << chat << u"gpt-6-luna"_s << 200 << QString();
        QTest::newRow("DeepSeek's retired default")
            << QDate(2026, 12, 13) << u"/chat/completions"_s << u"deepseek-chat"_s << 400 << u"Model Not Exist"_s;
        QTest::newRow("a speech default the day before its shutdown")
            << QDate(2027, 2, 25) << files << u"gpt-4o-transcribe"_s << 200 << QString();
        QTest::newRow("a speech default on its shutdown day")
            << QDate(2027, 2, 26) << files << u"gpt-4o-transcribe"_s << 404 << gone.arg(u"gpt-4o-transcribe"_s);
        QTest::newRow("speaker labels after their shutdown")
            << QDate(2027, 3, 1) << files << u"gpt-4o-transcribe-diarize"_s << 404
            << gone.arg(u"gpt-4o-transcribe-diarize"_s);
        QTest::newRow("the file successor") << QDate(2027, 3, 1) << files << u"gpt-transcribe"_s << 200 << QString();
    }

    void theServicesAnswerAsOnTheirDay()
    {
        QFETCH(QDate, day);
        QFETCH(QString, path);
        QFETCH(QString, model);
        QFETCH(int, status);
        QFETCH(QString, message);
        const ServiceDoubles::Day asOn(day);
        MockHttpServer server;
        server.setDefaultResponse(MockResponse::json(200, R"({"text":"scripted"})"));
        const QUrl url(server.url().toString() + path);
        const Answer answer = path.endsWith(u"transcriptions"_s)
                                  ? send(m_network, "POST", url, {{"Content-Type", "multipart/form-data; boundary=B"}},
                                         multipart({{u"model"_s, model}, {u"chunking_strategy"_s, u"auto"_s}}, wav(1)))
                                  : send(m_network, "POST", url, {{"Content-Type", "application/json"}},
                                         QJsonDocument(QJsonObject{{u"model"_s, model}}).toJson());
        QCOMPARE(answer.status, status);
        QCOMPARE(QJsonDocument::fromJson(answer.body)[u"error"_s][u"message"_s].toString(), message);
    }

    void modelListsFollowTheDay()
    {
        const auto listed = [](const QByteArray &list) {
            QStringList ids;
            for (const QJsonValue &model : QJsonDocument::fromJson(list)[u"data"_s].toArray())
                ids << model[u"id"_s].toString() + (model[u"shutdown_date"_s].isString()
                                                        ? u" @"_s + model[u"shutdown_date"_s].toString()
                                                        : QString());
            return ids;
        };
        const ServiceDoubles::Day spring(QDate(2027, 3, 1));
        const QStringList openAI = listed(ServiceDoubles::openAIModelList());
        QVERIFY(openAI.contains(u"gpt-6-luna"_s));
        QVERIFY(openAI.contains(u"gpt-5.1 @2027-04-01"_s));
        QVERIFY(openAI.contains(u"gpt-transcribe"_s));
        for (const QString &retired : {u"gpt-4o-mini"_s, u"gpt-4o"_s, u"gpt-4o-transcribe"_s, u"whisper-1"_s})
            QVERIFY2(
                openAI.filter(QRegularExpression(u"^"_s + QRegularExpression::escape(retired) + u"( |$)"_s)).isEmpty(),
                qPrintable(retired));
        QVERIFY(openAI.filter(u"diarize"_s).isEmpty());
        QCOMPARE(listed(ServiceDoubles::deepSeekModelList()), (QStringList{u"deepseek-flash"_s, u"deepseek-v4-pro"_s}));
        const ServiceDoubles::Day december(QDate(2026, 12, 13));
        QVERIFY(listed(ServiceDoubles::openAIModelList()).contains(u"gpt-4o-transcribe-diarize @2027-02-26"_s));
    }

    void aModelThatThinksAnswersLaterUnlessAskedNotTo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<bool>("thinks");
        QTest::addColumn<QString>("thought"); // where its thinking shows, or empty
        const QString chat = u"/v1/chat/completions"_s;
        const QJsonObject none{{u"reasoning_effort"_s, u"none"_s}};
        QTest::newRow("gpt-6-luna by default")
            << chat << QJsonObject{{u"model"_s, u"gpt-6-luna"_s}} << true << QString();
        QTest::newRow("gpt-6-luna asked not to reason")
            << chat << QJsonObject{{u"model"_s, u"gpt-6-luna"_s}, {u"reasoning_effort"_s, u"none"_s}} << false
            << QString();
        QTest::newRow("DeepSeek's flash model by default")
            << u"/chat/completions"_s << QJsonObject{{u"model"_s, u"deepseek-flash"_s}} << true
            << u"reasoning_content"_s;
        QTest::newRow("DeepSeek's flash model with thinking disabled")
            << u"/chat/completions"_s
            << QJsonObject{{u"model"_s, u"deepseek-flash"_s}, {u"thinking"_s, QJsonObject{{u"type"_s, u"disabled"_s}}}}
            << false << QString();
        QTest::newRow("Ollama's qwen3 by default")
            << chat << QJsonObject{{u"model"_s, u"qwen3:8b"_s}} << true << u"reasoning"_s;
        QTest::newRow("a model without thinking")
            << chat << QJsonObject{{u"model"_s, u"gpt-4.1"_s}} << false << QString();
        QTest::newRow("Claude 5.5 by default opens with a thinking block")
            << u"/v1/messages"_s << QJsonObject{{u"model"_s, u"claude-sonnet-5-5"_s}} << true << u"thinking"_s;
        QTest::newRow("Claude 5.5 with no thinking before the answer")
            << u"/v1/messages"_s
            << QJsonObject{{u"model"_s, u"claude-sonnet-5-5"_s},
                           {u"thinking"_s, QJsonObject{{u"type"_s, u"between_tools"_s}}}}
            << false << QString();
    }

    void aModelThatThinksAnswersLaterUnlessAskedNotTo()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, request);
        QFETCH(bool, thinks);
        QFETCH(QString, thought);
        const bool claude = path == u"/v1/messages"_s;
        MockRequest sent;
        sent.method = "POST";
        sent.path = path.toUtf8();
        sent.body = QJsonDocument(request).toJson();
        MockResponse reply =
            MockResponse::json(200, claude ? R"({"content":[{"type":"text","text":"Hi."}]})"
                                           : R"({"choices":[{"message":{"role":"assistant","content":"Hi."}}]})");
        ServiceDoubles::shape(sent, reply);
        QCOMPARE(reply.delayMs, thinks ? int(ServiceDoubles::thinkingDelay().count()) : 0);
        const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
        if (claude) {
            const QJsonArray blocks = body[u"content"_s].toArray();
            QCOMPARE(blocks.first()[u"type"_s].toString(), thought.isEmpty() ? u"text"_s : thought);
            QCOMPARE(blocks.last()[u"text"_s].toString(), u"Hi."_s);
        } else {
            const QJsonObject message = body[u"choices"_s][0][u"message"_s].toObject();
            QCOMPARE(message[u"content"_s].toString(), u"Hi."_s);
            QCOMPARE(message.contains(u"reasoning_content"_s), thought == u"reasoning_content"_s);
            QCOMPARE(message.contains(u"reasoning"_s), thought == u"reasoning"_s);
        }
    }

    void theRealtimeServiceRefusesWhatTheModelDoesNotTake_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("turnDetection");
        QTest::addColumn<QString>("param"); // of the refusal; empty: left to the script
        QTest::newRow("gpt-live-transcribe with turn detection")
            << QDate(2026, 12, 13) << u"gpt-live-transcribe"_s << true << u"session.audio.input.turn_detection"_s;
        QTest::newRow("gpt-live-transcribe without")
            << QDate(2026, 12, 13) << u"gpt-live-transcribe"_s << false << QString();
        QTest::newRow("gpt-4o-transcribe with turn detection before its shutdown")
            << QDate(2027, 2, 25) << u"gpt-4o-transcribe"_s << true << QString();
        QTest::newRow("gpt-4o-transcribe after its shutdown")
            << QDate(2027, 2, 26) << u"gpt-4o-transcribe"_s << true << u"session.audio.input.transcription.model"_s;
    }

    void theRealtimeServiceRefusesWhatTheModelDoesNotTake()
    {
        QFETCH(QDate, day);
        QFETCH(QString, model);
        QFETCH(bool, turnDetection);
        QFETCH(QString, param);
        const ServiceDoubles::Day asOn(day);
        MockWebSocketServer server;
        int scripted = 0;
        server.setOnFrame([&](MockWebSocketConnection &, const MockFrame &) { ++scripted; });
        QWebSocket socket;
        QStringList received;
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) { received << text; });
        const QJsonObject input{{u"transcription"_s, QJsonObject{{u"model"_s, model}}},
                                {u"turn_detection"_s,
                                 turnDetection ? QJsonValue(QJsonObject{{u"type"_s, u"server_vad"_s}}) : QJsonValue()}};
        const QJsonObject update{{u"type"_s, u"session.update"_s},
                                 {u"session"_s, QJsonObject{{u"type"_s, u"transcription"_s},
                                                            {u"audio"_s, QJsonObject{{u"input"_s, input}}}}}};
        connect(&socket, &QWebSocket::connected, this,
                [&] { socket.sendTextMessage(QString::fromUtf8(QJsonDocument(update).toJson())); });
        socket.open(QUrl(server.url().toString() + u"/v1/realtime?intent=transcription"_s));
        QTRY_COMPARE(received.size() + scripted, 1);
        if (param.isEmpty())
            return;
        const QJsonObject error = QJsonDocument::fromJson(received.first().toUtf8())[u"error"_s].toObject();
        QCOMPARE(error[u"param"_s].toString(), param);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState); // an error, not a close
    }

    void gptLiveTranscribeCompletesATurnOnlyOnCommit()
    {
        MockWebSocketServer server;
        LiveServiceRig::serveAsToday(server, LiveServiceRig::Service::openai, 0, {},
                                     [](int turn, const QByteArray &) { return u"Turn %1."_s.arg(turn); });
        QWebSocket socket;
        QStringList received;
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
            const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
            received << event[u"type"_s].toString() + u" "_s + event[u"delta"_s].toString() +
                            event[u"transcript"_s].toString() + event[u"error"_s][u"code"_s].toString();
        });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(server.url().toString() + u"/v1/realtime?intent=transcription"_s));
        QVERIFY(connected.wait(5000));
        const auto append = [&](qint16 level) {
            QByteArray samples(4800, Qt::Uninitialized);
            for (int i = 0; i < 2400; ++i)
                qToLittleEndian<qint16>(i % 2 ? level : qint16(-level), samples.data() + 2 * i);
            socket.sendTextMessage(
                QString::fromUtf8(QJsonDocument(QJsonObject{{u"type"_s, u"input_audio_buffer.append"_s},
                                                            {u"audio"_s, QString::fromLatin1(samples.toBase64())}})
                                      .toJson()));
        };
        const auto commit = [&] { socket.sendTextMessage(uR"({"type":"input_audio_buffer.commit"})"_s); };
        append(20);   // silence
        append(8000); // speech: a delta, no turn yet
        append(8000);
        QTRY_COMPARE(received.size(), 2);
        QTest::qWait(100);
        QCOMPARE(received,
                 (QStringList{u"session.created "_s, u"conversation.item.input_audio_transcription.delta Turn 0."_s}));
        commit();
        commit(); // nothing appended since
        append(8000);
        commit();
        QTRY_COMPARE(received.size(), 8);
        QCOMPARE(received.mid(2), (QStringList{u"input_audio_buffer.committed "_s,
                                               u"conversation.item.input_audio_transcription.completed Turn 0."_s,
                                               u"error input_audio_buffer_commit_empty"_s,
                                               u"conversation.item.input_audio_transcription.delta Turn 1."_s,
                                               u"input_audio_buffer.committed "_s,
                                               u"conversation.item.input_audio_transcription.completed Turn 1."_s}));
    }
};

MQ_TEST_MAIN(TestServiceDoubles)
#include "tst_servicedoubles.moc"
