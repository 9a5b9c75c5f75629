#include "AwaitTask.h"
#include "LiveServiceRig.h"
#include "MockWebSocketServer.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QtEndian>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace LiveServiceRig;

Q_DECLARE_METATYPE(LiveServiceRig::Service)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

const QString openAITag = u"[RealtimeTranscription] "_s;
const QString assemblyAITag = u"[AssemblyAI] "_s;

// OpenAI's events.

QJsonObject delta(const QJsonValue &text)
{
    return {{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s}, {u"delta"_s, text}};
}

QJsonObject completed(std::optional<QString> transcript)
{
    QJsonObject event{{u"type"_s, u"conversation.item.input_audio_transcription.completed"_s}};
    if (transcript)
        event.insert(u"transcript"_s, *transcript);
    return event;
}

const QJsonObject speechStarted{{u"type"_s, u"input_audio_buffer.speech_started"_s}};
const QJsonObject speechStopped{{u"type"_s, u"input_audio_buffer.speech_stopped"_s}};

/// The service's turn detection heard speech start or stop at `ms` of the session's audio.
QJsonObject speechStartedAt(int ms)
{
    QJsonObject event = speechStarted;
    event.insert(u"audio_start_ms"_s, ms);
    return event;
}

QJsonObject speechStoppedAt(int ms)
{
    QJsonObject event = speechStopped;
    event.insert(u"audio_end_ms"_s, ms);
    return event;
}

/// The service's turn detection ended a turn, whose transcription comes as `item`.
QJsonObject committed(const QString &item)
{
    return {{u"type"_s, u"input_audio_buffer.committed"_s}, {u"item_id"_s, item}};
}

QJsonObject completedItem(const QString &transcript, const QString &item)
{
    QJsonObject event = completed(transcript);
    event.insert(u"item_id"_s, item);
    return event;
}

// AssemblyAI's events.

QJsonObject turn(const QString &transcript, const QJsonValue &endOfTurn = QJsonValue::Undefined)
{
    QJsonObject event{{u"type"_s, u"Turn"_s}, {u"transcript"_s, transcript}};
    if (!endOfTurn.isUndefined())
        event.insert(u"end_of_turn"_s, endOfTurn);
    return event;
}

/// A finished turn whose words end at these milliseconds of the session's audio.
QJsonObject timedTurn(const QString &transcript, const QList<int> &wordEnds)
{
    QJsonArray words;
    for (const int end : wordEnds)
        words.append(QJsonObject{{u"text"_s, u"w"_s}, {u"start"_s, end - 300}, {u"end"_s, end}});
    QJsonObject event = turn(transcript, true);
    event.insert(u"words"_s, words);
    return event;
}

QJsonObject termination(std::optional<double> seconds)
{
    QJsonObject event{{u"type"_s, u"Termination"_s}};
    if (seconds)
        event.insert(u"audio_duration_seconds"_s, *seconds);
    return event;
}

/// An event that makes `text` the partial text of an utterance just begun.
QJsonObject partial(Service service, const QString &text)
{
    return service == Service::openai ? delta(text) : turn(text);
}

QStringList openAIInfo(const QStringList &messages)
{
    return infoLines(Service::openai, messages);
}

QStringList assemblyAIInfo(const QStringList &messages)
{
    return infoLines(Service::assemblyai, messages);
}

} // namespace

/// The two live services' wire protocols, through a loopback mock: what both do with the
/// utterances and errors they hear, one table with a column for the service; then what only
/// one of them does (OpenAI's session configuration and audio appends, AssemblyAI's turns' end
/// and the service's termination of a session).
class TestRealtimeProviders : public QObject
{
    Q_OBJECT
    MockWebSocketServer m_server;

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        m_server.reset();
        FileLogger::shared().clearLog();
    }

    void utterances_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<ServiceEvents>("steps");
        QTest::addColumn<bool>("withClock");
        QTest::addColumn<bool>("withCallbacks");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("lines");

        const Service openai = Service::openai;
        QTest::newRow("OpenAI: deltas grow the text and a completion passes the trimmed transcript")
            << openai
            << ServiceEvents{{1.0, speechStarted},
                             {1.2, delta(u"Hel"_s)},
                             {1.4, delta(u"lo world"_s)},
                             {2.0, completed(u" Hello world\n"_s)}}
            << true << true << QStringList{u"Hello world @ 1"_s}
            << QStringList{u""_s, u"Hel"_s, u"Hello world"_s, u""_s}
            << openAIInfo({u"Speech started at 1.0s"_s, u"Segment completed at 1.0s: Hello world..."_s});
        // An utterance whose start was not heard answers the audio since the last one ended (here
        // since the session's audio began).
        QTest::newRow("OpenAI: a completion without a transcript takes the deltas and the audio before it")
            << openai << ServiceEvents{{0.5, delta(u"partial words"_s)}, {3.0, completed(std::nullopt)}} << true << true
            << QStringList{u"partial words @ 0"_s} << QStringList{u"partial words"_s, u""_s}
            << openAIInfo({u"Segment completed at 0.0s: partial words..."_s});
        QTest::newRow("OpenAI: an empty transcript takes the deltas")
            << openai << ServiceEvents{{0, delta(u"kept"_s)}, {4.5, completed(u""_s)}} << true << true
            << QStringList{u"kept @ 0"_s} << QStringList{u"kept"_s, u""_s}
            << openAIInfo({u"Segment completed at 0.0s: kept..."_s});
        QTest::newRow("OpenAI: a blank utterance makes no call and clears the text")
            << openai << ServiceEvents{{0, delta(u"  "_s)}, {1, completed(u" \n "_s)}} << true << true << QStringList{}
            << QStringList{u"  "_s, u""_s} << QStringList{};
        QTest::newRow("OpenAI: speech start at 12.34 s and completion at 15 s")
            << openai << ServiceEvents{{12.34, speechStarted}, {15, completed(u"Twelve"_s)}} << true << true
            << QStringList{u"Twelve @ 12.34"_s} << QStringList{u""_s, u""_s}
            << openAIInfo({u"Speech started at 12.3s"_s, u"Segment completed at 12.3s: Twelve..."_s});
        QTest::newRow("OpenAI: of two speech starts the later is used")
            << openai << ServiceEvents{{1, speechStarted}, {2, speechStarted}, {3, completed(u"later"_s)}} << true
            << true << QStringList{u"later @ 2"_s} << QStringList{u""_s, u""_s, u""_s}
            << openAIInfo({u"Speech started at 1.0s"_s, u"Speech started at 2.0s"_s,
                           u"Segment completed at 2.0s: later..."_s});
        QTest::newRow("OpenAI: a speech start empties the text of an unfinished utterance")
            << openai << ServiceEvents{{0, delta(u"lost"_s)}, {1, speechStarted}, {2, delta(u"new"_s)}} << true << true
            << QStringList{} << QStringList{u"lost"_s, u""_s, u"new"_s} << openAIInfo({u"Speech started at 1.0s"_s});
        QTest::newRow("OpenAI: a delta that is no text is ignored")
            << openai << ServiceEvents{{0, delta(7)}, {0, delta(u"ok"_s)}} << true << true << QStringList{}
            << QStringList{u"ok"_s} << QStringList{};
        QTest::newRow("OpenAI: without a clock every start is 0")
            << openai << ServiceEvents{{5, speechStarted}, {6, completed(u"no clock"_s)}, {7, completed(u"again"_s)}}
            << false << true << QStringList{u"no clock @ 0"_s, u"again @ 0"_s} << QStringList{u""_s, u""_s, u""_s}
            << openAIInfo({u"Speech started at 0.0s"_s, u"Segment completed at 0.0s: no clock..."_s,
                           u"Segment completed at 0.0s: again..."_s});
        QTest::newRow("OpenAI: without a callback a completion only clears the text")
            << openai << ServiceEvents{{0, delta(u"preview"_s)}, {1, completed(u"preview"_s)}} << true << false
            << QStringList{} << QStringList{u"preview"_s, u""_s}
            << openAIInfo({u"Segment completed at 0.0s: preview..."_s});
        const QString longText = u"This sentence is much longer than the sixty characters that the log keeps of it."_s;
        QTest::newRow("OpenAI: the log keeps the first 60 characters")
            << openai << ServiceEvents{{0, completed(longText)}} << true << true << QStringList{longText + u" @ 0"_s}
            << QStringList{u""_s} << openAIInfo({u"Segment completed at 0.0s: "_s + longText.left(60) + u"..."_s});

        const Service assemblyai = Service::assemblyai;
        QTest::newRow("AssemblyAI: partials replace the text and the end of the turn completes it")
            << assemblyai
            << ServiceEvents{{1.5, turn(u"hel"_s, false)},
                             {2, turn(u"hello wor"_s)},
                             {3, turn(u" hello world \n"_s, true)}}
            << true << true << QStringList{u"hello world @ 1.5"_s} << QStringList{u"hel"_s, u"hello wor"_s, u""_s}
            << assemblyAIInfo({u"Turn started at 1.5s"_s, u"Turn completed at 1.5s: hello world..."_s});
        QTest::newRow("AssemblyAI: a Turn without a transcript changes nothing")
            << assemblyai << ServiceEvents{{1, QJsonObject{{u"type"_s, u"Turn"_s}, {u"end_of_turn"_s, true}}}} << true
            << true << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("AssemblyAI: an empty partial fixes the start of the turn")
            << assemblyai << ServiceEvents{{4.26, turn(u""_s)}, {6, turn(u"ok"_s, true)}} << true << true
            << QStringList{u"ok @ 4.26"_s} << QStringList{u""_s, u""_s}
            << assemblyAIInfo({u"Turn started at 4.3s"_s, u"Turn completed at 4.3s: ok..."_s});
        QTest::newRow("AssemblyAI: a blank finished turn makes no call and the next turn starts afresh")
            << assemblyai
            << ServiceEvents{{1, turn(u"um"_s)}, {2, turn(u" \n"_s, true)}, {5, turn(u"b"_s)}, {6, turn(u"b"_s, true)}}
            << true << true << QStringList{u"b @ 5"_s} << QStringList{u"um"_s, u""_s, u"b"_s, u""_s}
            << assemblyAIInfo(
                   {u"Turn started at 1.0s"_s, u"Turn started at 5.0s"_s, u"Turn completed at 5.0s: b..."_s});
        QTest::newRow("AssemblyAI: a finished turn without a partial began where the last one ended")
            << assemblyai
            << ServiceEvents{{1, turn(u"first"_s)}, {2, turn(u"first"_s, true)}, {7, turn(u"done"_s, true)}} << true
            << true << QStringList{u"first @ 1"_s, u"done @ 2"_s} << QStringList{u"first"_s, u""_s, u""_s}
            << assemblyAIInfo({u"Turn started at 1.0s"_s, u"Turn completed at 1.0s: first..."_s,
                               u"Turn completed at 2.0s: done..."_s});
        QTest::newRow("AssemblyAI: a short turn's line still ends with three dots")
            << assemblyai << ServiceEvents{{0, turn(u"ten chars."_s, true)}} << true << true
            << QStringList{u"ten chars. @ 0"_s} << QStringList{u""_s}
            << assemblyAIInfo({u"Turn completed at 0.0s: ten chars...."_s});
        QTest::newRow("AssemblyAI: an end of turn that is no Boolean counts as false")
            << assemblyai << ServiceEvents{{2, turn(u"still going"_s, u"true"_s)}} << true << true << QStringList{}
            << QStringList{u"still going"_s} << assemblyAIInfo({u"Turn started at 2.0s"_s});
        QTest::newRow("AssemblyAI: without a clock the start is 0")
            << assemblyai << ServiceEvents{{3, turn(u"x"_s)}, {4, turn(u"x y"_s, true)}} << false << true
            << QStringList{u"x y @ 0"_s} << QStringList{u"x"_s, u""_s}
            << assemblyAIInfo({u"Turn started at 0.0s"_s, u"Turn completed at 0.0s: x y..."_s});
    }

    void utterances()
    {
        QFETCH(Service, service);
        QFETCH(ServiceEvents, steps);
        QFETCH(bool, withClock);
        QFETCH(bool, withCallbacks);
        QFETCH(QStringList, segments);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, lines);
        RecordedSession session(service, m_server);
        QVERIFY(session.open({u"auto"_s, withClock, withCallbacks, 1}));
        QVERIFY(session.play(steps));
        QCOMPARE(session.segments, segments);
        QCOMPARE(session.texts, texts);
        QCOMPARE(session.provider().currentText(), texts.isEmpty() ? QString() : texts.last());
        QCOMPARE(sessionLines(service), lines);
        QVERIFY(session.errors.isEmpty());
        session.provider().disconnect();
    }

    void utterancesEndWhereTheirSpeechEnded_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<int>("audioSeconds"); // sent on the session before the events
        QTest::addColumn<ServiceEvents>("steps");
        QTest::addColumn<QStringList>("spoken");
        const Service openai = Service::openai;
        const Service assemblyai = Service::assemblyai;
        QTest::newRow("OpenAI: a turn of the service ends where it heard the speech stop, not when the text came")
            << openai << 0
            << ServiceEvents{{1, speechStarted},
                             {4, speechStopped},
                             {4.6, committed(u"item_1"_s)},
                             {9, completedItem(u"Hello there."_s, u"item_1"_s)}}
            << QStringList{u"1-4"_s};
        QTest::newRow("OpenAI: a stop heard before the next speech start belongs to no turn")
            << openai << 0
            << ServiceEvents{{1, speechStopped},
                             {2, speechStarted},
                             {3, committed(u"item_1"_s)},
                             {5, completedItem(u"Hello."_s, u"item_1"_s)}}
            << QStringList{u"2-3"_s};
        QTest::newRow("OpenAI: the next turn's stop heard before the last text came ends the next turn")
            << openai << 0
            << ServiceEvents{{1, speechStarted},
                             {3, speechStopped},
                             {3.5, committed(u"item_1"_s)},
                             {4, speechStarted},
                             {6, speechStopped},
                             {6.5, completedItem(u"First."_s, u"item_1"_s)},
                             {6.6, committed(u"item_2"_s)},
                             {8, completedItem(u"Second."_s, u"item_2"_s)}}
            << QStringList{u"1-3"_s, u"4-6"_s};
        QTest::newRow("OpenAI: without a stop heard, the turn ends where its text came")
            << openai << 0 << ServiceEvents{{1, speechStarted}, {5, completed(u"Hello."_s)}} << QStringList{u"1-5"_s};
        // No text answers no audio: the transcript's coverage counts each by its span.
        QTest::newRow("OpenAI: two texts of one turn both answer its speech")
            << openai << 0
            << ServiceEvents{{1, speechStarted},
                             {3, speechStopped},
                             {3.5, committed(u"item_1"_s)},
                             {5, completedItem(u"First half,"_s, u"item_1"_s)},
                             {6, completedItem(u"second half."_s, u"item_1"_s)}}
            << QStringList{u"1-3"_s, u"1-3"_s};
        // Texts that come late (the connection was quiet for a while) answer the audio they name.
        QTest::newRow("OpenAI: a turn of the service spans the audio it names, also when its events come late")
            << openai << 10
            << ServiceEvents{{10, speechStartedAt(1000)},
                             {10, speechStoppedAt(2500)},
                             {10, committed(u"item_1"_s)},
                             {10, completedItem(u"Said a while ago."_s, u"item_1"_s)}}
            << QStringList{u"1-2.5"_s};
        QTest::newRow("AssemblyAI: a turn spans its timed words, also when it comes late")
            << assemblyai << 10
            << ServiceEvents{{10, turn(u"said"_s)}, {10, timedTurn(u"said a while ago"_s, {1300, 2500})}}
            << QStringList{u"1-2.5"_s};
        QTest::newRow("AssemblyAI: a turn ends with its last word, timed in the session's audio")
            << assemblyai << 3 << ServiceEvents{{1.5, turn(u"hel"_s)}, {10, timedTurn(u"hello world"_s, {900, 2000})}}
            << QStringList{u"1.5-9"_s};
        QTest::newRow("AssemblyAI: a turn without timed words ends where its text came")
            << assemblyai << 3 << ServiceEvents{{1.5, turn(u"hel"_s)}, {10, turn(u"hello"_s, true)}}
            << QStringList{u"1.5-10"_s};
        QTest::newRow("AssemblyAI: a turn without a partial or timed words answers the audio since the last")
            << assemblyai << 3
            << ServiceEvents{{1.5, turn(u"hel"_s)},
                             {4, timedTurn(u"hello"_s, {900, 2000})},
                             {9, turn(u"again"_s, true)}}
            << QStringList{u"1.5-3"_s, u"3-9"_s};
        // As when the connection was quiet for a while and its texts come late.
        QTest::newRow("AssemblyAI: a turn whose first partial came after its words began with them")
            << assemblyai << 3 << ServiceEvents{{2.5, turn(u"yes"_s)}, {3, timedTurn(u"yes"_s, {1000})}}
            << QStringList{u"0.7-1"_s};
    }

    // The speech's own end, where the service gives it: what it heard is judged by it (the batch
    // text of what it missed leaves out only what it wrote down).
    void utterancesEndWhereTheirSpeechEnded()
    {
        QFETCH(Service, service);
        QFETCH(int, audioSeconds);
        QFETCH(ServiceEvents, steps);
        QFETCH(QStringList, spoken);
        RecordedSession session(service, m_server);
        QVERIFY(session.open());
        for (int i = 0; i < audioSeconds; ++i)
            session.provider().sendAudio(chunk(16000, 0));
        QVERIFY(session.play(steps));
        QCOMPARE(session.spoken, spoken);
        session.provider().disconnect();
    }

    void messages_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("lines");

        const Service openai = Service::openai;
        QTest::newRow("OpenAI: an error's message and code")
            << openai
            << QJsonObject{{u"type"_s, u"error"_s},
                           {u"error"_s,
                            QJsonObject{{u"message"_s, u"Invalid API key"_s}, {u"code"_s, u"invalid_api_key"_s}}}}
            << QStringList{u"Invalid API key"_s}
            << QStringList{u"[ERROR] "_s + openAITag + u"API error [invalid_api_key]: Invalid API key"_s};
        QTest::newRow("OpenAI: an error without an error object")
            << openai << QJsonObject{{u"type"_s, u"error"_s}} << QStringList{u"Unknown error"_s}
            << QStringList{u"[ERROR] "_s + openAITag + u"API error [unknown]: Unknown error"_s};
        QTest::newRow("OpenAI: an error whose message and code are no text")
            << openai
            << QJsonObject{{u"type"_s, u"error"_s}, {u"error"_s, QJsonObject{{u"message"_s, 5}, {u"code"_s, 400}}}}
            << QStringList{u"Unknown error"_s}
            << QStringList{u"[ERROR] "_s + openAITag + u"API error [unknown]: Unknown error"_s};

        const Service assemblyai = Service::assemblyai;
        QTest::newRow("AssemblyAI: an error reaches onError")
            << assemblyai << QJsonObject{{u"type"_s, u"Error"_s}, {u"error"_s, u"Invalid API key"_s}}
            << QStringList{u"Invalid API key"_s}
            << QStringList{u"[ERROR] "_s + assemblyAITag + u"API error: Invalid API key"_s};
        QTest::newRow("AssemblyAI: an error without a text is an unknown error")
            << assemblyai << QJsonObject{{u"type"_s, u"Error"_s}} << QStringList{u"Unknown error"_s}
            << QStringList{u"[ERROR] "_s + assemblyAITag + u"API error: Unknown error"_s};
        QTest::newRow("AssemblyAI: another type is only logged")
            << assemblyai << QJsonObject{{u"type"_s, u"SpeechStarted"_s}} << QStringList{}
            << QStringList{u"[DEBUG] "_s + assemblyAITag + u"Unhandled message type: SpeechStarted"_s};
        QTest::newRow("AssemblyAI: a further Begin is ignored")
            << assemblyai << QJsonObject{{u"type"_s, u"Begin"_s}, {u"id"_s, u"second"_s}} << QStringList{}
            << QStringList{};
    }

    void messages()
    {
        QFETCH(Service, service);
        QFETCH(QJsonObject, event);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, lines);
        RecordedSession session(service, m_server);
        QVERIFY(session.open());
        QVERIFY(session.play(event));
        QCOMPARE(session.errors, errors);
        QCOMPARE(sessionLines(service), lines);
        // The session goes on.
        QCOMPARE(session.states, (QStringList{u"connecting"_s, u"connected"_s}));
        QVERIFY(session.play(partial(service, u"still here"_s)));
        QCOMPARE(session.provider().currentText(), u"still here"_s);
        session.provider().disconnect();
    }

    void openAISessionConfiguration_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QVariant>("storedModel"); // "liveTranscriptionModel"; invalid: none stored
        QTest::addColumn<QJsonObject>("transcription");
        QTest::addColumn<bool>("serverTurns"); // the service's own turn detection, else null
        const QVariant none;
        const auto with = [](const QString &model, const QString &member, const QJsonValue &value) {
            QJsonObject transcription{{u"model"_s, model}};
            if (!member.isEmpty())
                transcription.insert(member, value);
            return transcription;
        };
        const QString live = u"gpt-live-transcribe"_s;
        const QString older = u"gpt-4o-transcribe"_s;
        QTest::newRow("US English is sent as a list of en")
            << u"en-US"_s << none << with(live, u"languages"_s, QJsonArray{u"en"_s}) << false;
        QTest::newRow("British English is sent as a list of en")
            << u"en-GB"_s << none << with(live, u"languages"_s, QJsonArray{u"en"_s}) << false;
        QTest::newRow("Chinese is sent as a list of zh")
            << u"zh"_s << none << with(live, u"languages"_s, QJsonArray{u"zh"_s}) << false;
        QTest::newRow("auto sends no language") << u"auto"_s << none << with(live, {}, {}) << false;
        QTest::newRow("a blank setting gives the default model")
            << u"auto"_s << QVariant(u""_s) << with(live, {}, {}) << false;
        QTest::newRow("the older model takes one language and detects turns itself")
            << u"en-US"_s << QVariant(older) << with(older, u"language"_s, u"en"_s) << true;
        QTest::newRow("the older model with auto") << u"auto"_s << QVariant(older) << with(older, {}, {}) << true;
        QTest::newRow("a model newer than the app takes what the newest take")
            << u"zh"_s << QVariant(u"gpt-live-transcribe-2"_s)
            << with(u"gpt-live-transcribe-2"_s, u"languages"_s, QJsonArray{u"zh"_s}) << false;
    }

    void openAISessionConfiguration()
    {
        QFETCH(QString, language);
        QFETCH(QVariant, storedModel);
        QFETCH(QJsonObject, transcription);
        QFETCH(bool, serverTurns);
        if (storedModel.isValid())
            Settings::setValue(u"liveTranscriptionModel"_s, storedModel);
        const auto forget = qScopeGuard([] { Settings::remove(u"liveTranscriptionModel"_s); });
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open({language, true, true, 1}));

        const QJsonValue turnDetection = serverTurns ? QJsonValue(QJsonObject{{u"type"_s, u"server_vad"_s},
                                                                              {u"threshold"_s, 0.5},
                                                                              {u"prefix_padding_ms"_s, 300},
                                                                              {u"silence_duration_ms"_s, 500}})
                                                     : QJsonValue(QJsonValue::Null);
        const QJsonObject input{{u"format"_s, QJsonObject{{u"type"_s, u"audio/pcm"_s}, {u"rate"_s, 24000}}},
                                {u"transcription"_s, transcription},
                                {u"turn_detection"_s, turnDetection}};
        const QJsonObject expected{{u"type"_s, u"session.update"_s},
                                   {u"session"_s, QJsonObject{{u"type"_s, u"transcription"_s},
                                                              {u"audio"_s, QJsonObject{{u"input"_s, input}}}}}};
        // The first and only event before the confirmation.
        QVERIFY(session.connection().waitForFrames(1));
        QTest::qWait(50);
        QCOMPARE(session.connection().jsonFrames(), QList<QJsonObject>{expected});
        if (serverTurns)
            QVERIFY(session.connection().frames().first().data.contains(R"("prefix_padding_ms":300)"));
        else
            QVERIFY(session.connection().frames().first().data.contains(R"("turn_detection":null)"));
        QCOMPARE(session.provider().detectsTurns(), serverTurns);
        // The service accepted it, as it does today: nothing was refused.
        QVERIFY(session.errors.isEmpty());
        QCOMPARE(
            logLines().filter(openAITag).mid(0, 3),
            openAIInfo({u"Sent session config, language: "_s + language,
                        u"WebSocket opened, awaiting session confirmation"_s, u"Session confirmed, now connected"_s}));
        session.provider().disconnect();
    }

    void openAIClientEndedTurns_data()
    {
        QTest::addColumn<QString>("model");
        // "a" audio, "c<start>" commit; once its text came, the service gives another text of
        // that turn ("s") or one naming no turn ("n").
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QStringList>("spoken"); // the clock is 1 at the first step, 2 at the next ...
        QTest::addColumn<int>("commits");        // sent to the service
        QTest::newRow("each ended turn completes with the start the client gave")
            << u"gpt-live-transcribe"_s << u"a c1.5 a c4"_s << QStringList{u"Turn 0. @ 1.5"_s, u"Turn 1. @ 4"_s}
            << QStringList{u"1.5-2"_s, u"4-4"_s} << 2;
        QTest::newRow("a turn ended on nothing new is not sent")
            << u"gpt-live-transcribe"_s << u"a c1 c2"_s << QStringList{u"Turn 0. @ 1"_s} << QStringList{u"1-2"_s} << 1;
        QTest::newRow("the older models are ended the same way")
            << u"gpt-4o-transcribe"_s << u"a c0.5"_s << QStringList{u"Turn 0. @ 0.5"_s} << QStringList{u"0.5-2"_s} << 1;
        // Every text answers the audio of a commit, by which the transcript's coverage counts it.
        QTest::newRow("a second text of a turn answers its audio too")
            << u"gpt-live-transcribe"_s << u"a c1.5 s"_s << QStringList{u"Turn 0. @ 1.5"_s, u"Again. @ 1.5"_s}
            << QStringList{u"1.5-2"_s, u"1.5-2"_s} << 1;
        QTest::newRow("a text naming no turn answers the turn ended last")
            << u"gpt-live-transcribe"_s << u"a c1.5 n"_s << QStringList{u"Turn 0. @ 1.5"_s, u"Again. @ 1.5"_s}
            << QStringList{u"1.5-2"_s, u"1.5-2"_s} << 1;
    }

    void openAIClientEndedTurns()
    {
        QFETCH(QString, model);
        QFETCH(QString, steps);
        QFETCH(QStringList, segments);
        QFETCH(QStringList, spoken);
        QFETCH(int, commits);
        Settings::setValue(u"liveTranscriptionModel"_s, model);
        const auto forget = qScopeGuard([] { Settings::remove(u"liveTranscriptionModel"_s); });
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open());
        serveAsToday(m_server, Service::openai, 0, {},
                     [](int turn, const QByteArray &) { return u"Turn %1."_s.arg(turn); });
        WebSocketRealtimeProvider &provider = session.provider();
        for (const QString &step : steps.split(u' ')) {
            // A turn ends where the audio sent for it ends: the clock at its commit.
            session.clock += 1;
            if (step == u"a"_s) {
                provider.sendAudio(chunk(320, 8000));
            } else if (step.startsWith(u'c')) {
                provider.commitTurn(step.mid(1).toDouble());
            } else {
                QTRY_VERIFY(!session.segments.isEmpty());
                QVERIFY(session.play(step == u"s"_s ? completedItem(u"Again."_s, u"item_0"_s) : completed(u"Again."_s),
                                     session.clock));
            }
        }
        // The start is the client's, whatever the clock says at completion.
        session.clock = 99;
        QTRY_COMPARE(session.segments, segments);
        QCOMPARE(session.spoken, spoken);
        QTest::qWait(50);
        QCOMPARE(session.segments, segments);
        int sent = 0;
        for (const QJsonObject &event : session.connection().jsonFrames())
            sent += event.value(u"type"_s).toString() == u"input_audio_buffer.commit"_s;
        QCOMPARE(sent, commits);
        QCOMPARE(provider.openTurnSince(), std::nullopt);
        QVERIFY(session.errors.isEmpty());
        provider.disconnect();
    }

    void finishAwaitsTheLastTexts_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<bool>("answers"); // the service gives the last text
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<std::optional<double>>("missing");
        QTest::newRow("OpenAI: the turn ended at the end is transcribed before the close")
            << Service::openai << true << QStringList{u"Last words. @ 2"_s} << std::optional<double>();
        QTest::newRow("OpenAI: a text that does not come in time is missing from its start")
            << Service::openai << false << QStringList{} << std::optional<double>(2);
        QTest::newRow("AssemblyAI: the turn in progress is ended by Terminate before the close")
            << Service::assemblyai << true << QStringList{u"Last words. @ 2"_s} << std::optional<double>();
        QTest::newRow("AssemblyAI: a service that never ends the session leaves the turn missing")
            << Service::assemblyai << false << QStringList{} << std::optional<double>(2);
    }

    void finishAwaitsTheLastTexts()
    {
        QFETCH(Service, service);
        QFETCH(bool, answers);
        QFETCH(QStringList, segments);
        QFETCH(std::optional<double>, missing);
        RecordedSession session(service, m_server);
        QVERIFY(session.open({u"auto"_s, true, true, 0.01}));
        const auto text = [](int, const QByteArray &) { return u"Last words."_s; };
        if (answers)
            serveAsToday(m_server, service, 0, {}, text);
        else
            m_server.setOnFrame({});
        WebSocketRealtimeProvider &provider = session.provider();
        session.clock = 2;
        if (service == Service::assemblyai)
            QVERIFY(session.play(turn(u"Last"_s), 2)); // the turn in progress
        provider.sendAudio(chunk(320, 8000));
        QTest::qWait(20);
        if (service == Service::openai)
            provider.commitTurn(2);
        QCOMPARE(provider.openTurnSince(), std::optional<double>(2));
        session.clock = 9;
        QCOMPARE(awaitTask(provider.finish(std::chrono::milliseconds(5000))), missing);
        QCOMPARE(session.segments, segments);
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        QVERIFY(session.connection().waitForClosed());
    }

    void openAIAudioIsAppendedAt24kHz()
    {
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open());
        QByteArray tone(2048, Qt::Uninitialized); // 1024 samples of 500 Hz at 16 kHz
        for (int i = 0; i < 1024; ++i)
            qToLittleEndian(qint16(std::lround(8000 * std::sin(2 * M_PI * 500 * i / 16000.0))), tone.data() + 2 * i);
        session.provider().sendAudio(tone);
        session.provider().sendAudio(tone);
        QVERIFY(session.connection().waitForFrames(3));

        const QList<QJsonObject> events = session.connection().jsonFrames();
        QCOMPARE(events.size(), 3);
        for (const QJsonObject &append : events.mid(1)) {
            QCOMPARE(append.keys(), (QStringList{u"audio"_s, u"type"_s}));
            QCOMPARE(append.value(u"type"_s).toString(), u"input_audio_buffer.append"_s);
        }
        const QList<QByteArray> audio = audioChunks(Service::openai, session.connection());
        QCOMPARE(audio.size(), 2);
        QCOMPARE(audio.at(0).size(), 1536 * 2);
        QCOMPARE(audio.at(1).size(), 1536 * 2);
        // The second chunk continues the first: a whole number of 48-sample periods at 24 kHz.
        const auto sample = [&](int i) { return qFromLittleEndian<qint16>(audio.at(1).constData() + 2 * i); };
        int peak = 0;
        for (int i = 0; i < 1536; ++i)
            peak = std::max(peak, std::abs(int(sample(i))));
        QVERIFY2(std::abs(peak - 8000) < 200, qPrintable(QString::number(peak)));
        for (int i = 0; i + 48 < 1536; ++i)
            QVERIFY2(std::abs(sample(i) - sample(i + 48)) < 40, qPrintable(QString::number(i)));
        session.provider().disconnect();
    }

    void openAIUnusableMessagesAreIgnored()
    {
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open());
        for (const QString &message : {u"not json"_s, u"[1, 2]"_s, uR"({"no": "type"})"_s, uR"({"type": 5})"_s,
                                       uR"({"type": "rate_limits.updated"})"_s})
            QVERIFY(session.playText(message));
        QVERIFY(session.texts.isEmpty());
        QVERIFY(sessionLines(Service::openai).isEmpty());
        QCOMPARE(session.states, (QStringList{u"connecting"_s, u"connected"_s}));
        // Binary messages are events too.
        QVERIFY(session.play(delta(u"binary"_s), 0, true));
        QCOMPARE(session.provider().currentText(), u"binary"_s);
        session.provider().disconnect();
    }

    void openAICallbackMayEndTheSession()
    {
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open());
        WebSocketRealtimeProvider &provider = session.provider();
        provider.setOnSegmentCompleted([&](const QString &, double, double) { provider.disconnect(); });
        session.connection().sendJson(completed(u"last words"_s));
        session.connection().sendJson(delta(u"too late"_s));
        QVERIFY(session.connection().waitForClosed());
        QCOMPARE(session.connection().clientCloseCode(), std::optional<int>(1000));
        QTest::qWait(50);
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        QCOMPARE(provider.currentText(), QString());
    }

    void assemblyAILanguageIsLeftToTheService_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a named language is only logged")
            << u"en-US"_s
            << assemblyAIInfo(
                   {u"Language 'en-US' specified but AssemblyAI streaming uses automatic language detection"_s});
        QTest::newRow("auto is not logged") << u"auto"_s << QStringList{};
        QTest::newRow("an empty language is not logged") << u""_s << QStringList{};
    }

    void assemblyAILanguageIsLeftToTheService()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, lines);
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open({language, true, true, 1}));
        QCOMPARE(sessionLines(Service::assemblyai), lines);
        // The language is not sent; the model is (the service refuses a stream without one).
        QCOMPARE(session.connection().handshake().path,
                 QByteArray("/v3/ws?sample_rate=16000&encoding=pcm_s16le&speech_model=universal-streaming-english"));
    }

    void assemblyAIBeginNamesTheSession()
    {
        // Also as a binary frame, without an id; malformed frames are ignored without a line.
        m_server.setOnConnected([](MockWebSocketConnection &connection) {
            connection.sendText(u"not json"_s);
            connection.sendText(uR"({"type": 3})"_s);
            connection.sendBinary(R"({"type":"Begin"})");
        });
        auto provider = makeProvider(Service::assemblyai, m_server);
        provider->connect(u"sk"_s, u"auto"_s, {});
        QTRY_COMPARE(provider->connectionState(), RealtimeConnectionState::connected);
        QCOMPARE(logLines().filter(assemblyAITag), assemblyAIInfo({u"WebSocket opened, awaiting Begin message"_s,
                                                                   u"Session began (id: unknown), now connected"_s}));
        provider->disconnect();
    }

    void assemblyAITerminationAfterDisconnect()
    {
        // The service answers "Terminate" with the last turn and its termination.
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open({u"auto"_s, true, true, 1}));
        QVERIFY(session.play(turn(u"last"_s), 8));
        m_server.setOnFrame([](MockWebSocketConnection &connection, const MockFrame &frame) {
            if (frame.json().value(u"type"_s).toString() != u"Terminate"_s)
                return;
            connection.sendJson(turn(u"last words"_s, true));
            connection.sendJson(termination(12.34));
        });
        session.provider().disconnect();
        QCOMPARE(session.provider().connectionState(), RealtimeConnectionState::connected);
        // Disconnected once the service ended the session, before the tear-down.
        QTRY_COMPARE(session.provider().connectionState(), RealtimeConnectionState::disconnected);
        QCOMPARE(session.segments, QStringList{u"last words @ 8"_s});
        const QString disconnected = u"[INFO] "_s + assemblyAITag + u"Disconnected"_s;
        QVERIFY(!sessionLines(Service::assemblyai).contains(disconnected));
        QTRY_VERIFY(sessionLines(Service::assemblyai).contains(disconnected));
        QCOMPARE(sessionLines(Service::assemblyai),
                 assemblyAIInfo({u"Turn started at 8.0s"_s, u"Sent Terminate message"_s,
                                 u"Turn completed at 8.0s: last words..."_s,
                                 u"Session terminated (audio_duration: 12.3s)"_s, u"Disconnected"_s}));
        QCOMPARE(session.states.last(), u"disconnected"_s);
        QVERIFY(session.connection().waitForClosed());
    }

    void assemblyAITerminationNotAskedForIsOneLoss()
    {
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open());
        session.connection().sendJson(termination(std::nullopt));
        QVERIFY(m_server.waitForConnections(2));
        QTRY_COMPARE(session.provider().connectionState(), RealtimeConnectionState::connected);
        QTest::qWait(100);
        // The socket that ended goes with it: its closing is not a second loss.
        QCOMPARE(sessionLines(Service::assemblyai),
                 assemblyAIInfo({u"Session terminated (unknown reason)"_s, u"Reconnecting in 1.0s (attempt 1/3)"_s}));
        QCOMPARE(m_server.connections().size(), 2);
        QVERIFY(session.connection().waitForClosed());
        session.provider().disconnect();
    }

    void assemblyAIConnectRightAfterTerminationKeepsTheNewSession()
    {
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open({u"auto"_s, true, true, 1}));
        m_server.setOnFrame([](MockWebSocketConnection &connection, const MockFrame &frame) {
            if (frame.json().value(u"type"_s).toString() == u"Terminate"_s)
                connection.sendJson(termination(1.0));
        });
        WebSocketRealtimeProvider &provider = session.provider();
        provider.disconnect();
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        // Within the 100 ms before the earlier session's tear-down.
        provider.connect(u"sk-second"_s, u"auto"_s, {});
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::connecting);
        QVERIFY(m_server.waitForConnections(2));
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        QTest::qWait(300);
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        QVERIFY(m_server.connections().at(1)->isOpen());
        QCOMPARE(m_server.handshakes().at(1).header("Authorization"), QByteArray("sk-second"));
        provider.disconnect();
    }

    void assemblyAIAudioGoesAsBinaryFrames()
    {
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open());
        const QByteArray audio("\x01\x00\xff\x7f\x00\x80", 6);
        session.provider().sendAudio(audio);
        QVERIFY(session.connection().waitForFrames(1));
        QCOMPARE(session.connection().binaryFrames(), QList<QByteArray>{audio});
        QVERIFY(session.connection().jsonFrames().isEmpty());
    }
};

MQ_TEST_MAIN(TestRealtimeProviders)
#include "tst_realtimeproviders.moc"
