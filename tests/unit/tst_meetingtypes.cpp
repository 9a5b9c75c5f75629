#include "TestMain.h"

#include "foundation/DecodingError.h"
#include "foundation/EncodingError.h"
#include "models/AudioSource.h"
#include "models/MeetingState.h"
#include "models/MeetingSummary.h"
#include "models/TranscriptSegment.h"
#include "models/TranscriptionMode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QUuid segmentId = QUuid::fromString(u"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"_s);

MeetingSummary sampleSummary()
{
    return MeetingSummary{u"Q3 Review — 预算"_s,
                          QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7), Qt::LocalTime),
                          754.8,
                          {u"Budget \"approved\""_s, u"Hiring paused"_s},
                          {},
                          {u"Mike: send the plan"_s},
                          u"[00:01] Hello\n[00:05] 你好"_s};
}

QJsonObject sampleSummaryJson()
{
    return sampleSummary().toJson();
}

QJsonObject sampleSegmentJson()
{
    return QJsonObject{{u"id"_s, u"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"_s},
                       {u"startTime"_s, 1.5},
                       {u"endTime"_s, 4},
                       {u"text"_s, u"Hello"_s},
                       {u"language"_s, u"en"_s}};
}

QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace

class TestMeetingTypes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void meetingStatesInOrder()
    {
        QCOMPARE(int(MeetingState::idle), 0);
        QVERIFY(MeetingState::idle < MeetingState::recording && MeetingState::recording < MeetingState::paused &&
                MeetingState::paused < MeetingState::summarizing &&
                MeetingState::summarizing < MeetingState::completed);
    }

    void transcriptionModeRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("realtime is the live mode") << u"realtime"_s << int(TranscriptionMode::realtime);
        QTest::newRow("batch is the segment mode") << u"batch"_s << int(TranscriptionMode::batch);
        QTest::newRow("a capital letter gives none") << u"Batch"_s << -1;
        QTest::newRow("the empty text gives none") << QString() << -1;
        QTest::newRow("surrounding blanks give none") << u" batch"_s << -1;
        QTest::newRow("another word gives none") << u"live"_s << -1;
    }

    void transcriptionModeRawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const std::optional<TranscriptionMode> mode = TranscriptionModes::fromRawValue(raw);
        QCOMPARE(mode ? int(*mode) : -1, expected);
        if (mode)
            QCOMPARE(TranscriptionModes::rawValue(*mode), raw);
    }

    void transcriptionModeCasesInOrder()
    {
        QCOMPARE(std::size(TranscriptionModes::allCases), size_t(2));
        QCOMPARE(TranscriptionModes::allCases[0], TranscriptionMode::realtime);
        QCOMPARE(TranscriptionModes::allCases[1], TranscriptionMode::batch);
    }

    void audioSourceEquality_data()
    {
        QTest::addColumn<AudioSource>("a");
        QTest::addColumn<AudioSource>("b");
        QTest::addColumn<bool>("equal");
        const AudioSource all = AudioSource::systemAudio();
        QTest::newRow("microphone equals microphone") << AudioSource::microphone() << AudioSource() << true;
        QTest::newRow("all applications equal all applications") << all << AudioSource::systemAudio() << true;
        QTest::newRow("all applications differ from one application")
            << all << AudioSource::systemAudio(u"zoom"_s) << false;
        QTest::newRow("all applications differ from an empty id") << all << AudioSource::systemAudio(u""_s) << false;
        QTest::newRow("all applications differ from the microphone") << all << AudioSource::microphone() << false;
        QTest::newRow("one application differs from the microphone")
            << AudioSource::systemAudio(u"zoom"_s) << AudioSource::microphone() << false;
        QTest::newRow("the same id is equal")
            << AudioSource::systemAudio(u"us.zoom.xos"_s) << AudioSource::systemAudio(u"us.zoom.xos"_s) << true;
        QTest::newRow("ids compare case-sensitively")
            << AudioSource::systemAudio(u"Zoom"_s) << AudioSource::systemAudio(u"zoom"_s) << false;
    }

    void audioSourceEquality()
    {
        QFETCH(AudioSource, a);
        QFETCH(AudioSource, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
        QCOMPARE(a != b, !equal);
    }

    void audioSourceParts()
    {
        QVERIFY(AudioSource().isMicrophone());
        QCOMPARE(AudioSource().bundleID(), std::nullopt);
        const AudioSource one = AudioSource::systemAudio(u"discord"_s);
        QCOMPARE(one.kind(), AudioSource::Kind::systemAudio);
        QVERIFY(!one.isMicrophone());
        QCOMPARE(one.bundleID(), std::optional<QString>(u"discord"_s));
    }

    void summaryRoundTrip()
    {
        const MeetingSummary original = sampleSummary();
        const QByteArray text = QJsonDocument(original.toJson()).toJson();
        const MeetingSummary read = MeetingSummary::fromJson(QJsonDocument::fromJson(text).object());
        QCOMPARE(read.title, original.title);
        QCOMPARE(read.date, original.date);
        QCOMPARE(read.duration, original.duration);
        QCOMPARE(read.keyPoints, original.keyPoints);
        QCOMPARE(read.decisions, QStringList());
        QCOMPARE(read.actionItems, original.actionItems);
        QCOMPARE(read.fullTranscript, original.fullTranscript);
    }

    void summaryEncodedForm()
    {
        MeetingSummary summary = sampleSummary();
        summary.date = QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7, 640), QTimeZone(3600));
        summary.keyPoints.clear();
        const QJsonObject json = summary.toJson();
        QCOMPARE(json.keys(), (QStringList{u"actionItems"_s, u"date"_s, u"decisions"_s, u"duration"_s,
                                           u"fullTranscript"_s, u"keyPoints"_s, u"title"_s}));
        QCOMPARE(json.value(u"date"_s).toString(), u"2025-03-04T08:05:07Z"_s); // UTC, no fraction
        QCOMPARE(json.value(u"keyPoints"_s), QJsonValue(QJsonArray()));        // empty lists stay present
        QCOMPARE(json.value(u"decisions"_s), QJsonValue(QJsonArray()));
        QCOMPARE(json.value(u"duration"_s).toDouble(), 754.8);
    }

    void summaryDecodingFails_data()
    {
        QTest::addColumn<QJsonValue>("json");
        const QJsonObject good = sampleSummaryJson();
        for (const QString &key : good.keys()) {
            QTest::addRow("without %s", qPrintable(key)) << QJsonValue(with(good, key, QJsonValue::Undefined));
            QTest::addRow("with %s as null", qPrintable(key)) << QJsonValue(with(good, key, QJsonValue::Null));
        }
        QTest::newRow("title as a number") << QJsonValue(with(good, u"title"_s, 3));
        QTest::newRow("duration as text") << QJsonValue(with(good, u"duration"_s, u"754.8"_s));
        QTest::newRow("date that is no date") << QJsonValue(with(good, u"date"_s, u"yesterday"_s));
        QTest::newRow("date as a number") << QJsonValue(with(good, u"date"_s, 762771907));
        QTest::newRow("a key point that is a number")
            << QJsonValue(with(good, u"keyPoints"_s, QJsonArray{u"one"_s, 2}));
        QTest::newRow("action items as text") << QJsonValue(with(good, u"actionItems"_s, u"none"_s));
        QTest::newRow("a list instead of an object") << QJsonValue(QJsonArray{good});
    }

    void summaryDecodingFails()
    {
        QFETCH(QJsonValue, json);
        QVERIFY_THROWS_EXCEPTION(DecodingError, MeetingSummary::fromJson(json));
    }

    void summaryDecodingIgnoresOtherKeys()
    {
        const MeetingSummary read =
            MeetingSummary::fromJson(with(sampleSummaryJson(), u"participants"_s, QJsonArray{u"Mike"_s}));
        QCOMPARE(read.title, sampleSummary().title);
    }

    void summaryEncodingFails_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QDateTime>("date");
        const QDateTime date = sampleSummary().date;
        QTest::newRow("a duration that is not a number") << std::numeric_limits<double>::quiet_NaN() << date;
        QTest::newRow("an infinite duration") << std::numeric_limits<double>::infinity() << date;
        QTest::newRow("an invalid date") << 1.0 << QDateTime();
    }

    void summaryEncodingFails()
    {
        QFETCH(double, duration);
        QFETCH(QDateTime, date);
        MeetingSummary summary = sampleSummary();
        summary.duration = duration;
        summary.date = date;
        QVERIFY_THROWS_EXCEPTION(EncodingError, summary.toJson());
    }

    void segmentEncodedForm()
    {
        TranscriptSegment segment(segmentId, 1.5, 4, u"Hi"_s, std::nullopt, u"en"_s, std::nullopt);
        QJsonObject json = segment.toJson();
        QCOMPARE(json.keys(),
                 (QStringList{u"endTime"_s, u"id"_s, u"language"_s, u"startTime"_s, u"text"_s})); // no nulls
        QCOMPARE(json.value(u"id"_s).toString(), u"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"_s);

        segment.speaker = u"Speaker 1"_s;
        segment.translation = u"Salut"_s;
        json = segment.toJson();
        QCOMPARE(json.value(u"speaker"_s).toString(), u"Speaker 1"_s);
        QCOMPARE(json.value(u"translation"_s).toString(), u"Salut"_s);
        QCOMPARE(TranscriptSegment::fromJson(json), segment);

        // A gap entry says why and where its audio is; readers that know no gaps see its text.
        segment.gap = TranscriptSegment::Gap{u"The request timed out."_s, u"audio/00h00m01s-00h00m04s.wav"_s};
        json = segment.toJson();
        QCOMPARE(json.value(u"gap"_s).toObject(), (QJsonObject{{u"reason"_s, u"The request timed out."_s},
                                                               {u"audioFile"_s, u"audio/00h00m01s-00h00m04s.wav"_s}}));
        QCOMPARE(TranscriptSegment::fromJson(json), segment);
        segment.gap->audioFile.reset();
        QCOMPARE(segment.toJson().value(u"gap"_s).toObject().keys(), QStringList{u"reason"_s});
        QCOMPARE(TranscriptSegment::fromJson(segment.toJson()), segment);

        segment.endTime = std::numeric_limits<double>::quiet_NaN();
        QVERIFY_THROWS_EXCEPTION(EncodingError, segment.toJson());
    }

    void segmentsMadeWithoutIdGetNewOnes()
    {
        const TranscriptSegment a(0, 1, u"a"_s, std::nullopt, u"en"_s, std::nullopt);
        const TranscriptSegment b(0, 1, u"a"_s, std::nullopt, u"en"_s, std::nullopt);
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
        QVERIFY(TranscriptSegment().id != TranscriptSegment().id);
    }

    void segmentDecoding_data()
    {
        QTest::addColumn<QJsonValue>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<std::optional<QString>>("translation");
        QTest::addColumn<std::optional<QString>>("speaker");
        const QJsonObject good = sampleSegmentJson();
        const std::optional<QString> none;
        QTest::newRow("the five required keys suffice") << QJsonValue(good) << true << none << none;
        QTest::newRow("null optionals are absent")
            << QJsonValue(with(with(good, u"translation"_s, QJsonValue::Null), u"speaker"_s, QJsonValue::Null)) << true
            << none << none;
        QTest::newRow("present optionals are read")
            << QJsonValue(with(with(good, u"translation"_s, u"Salut"_s), u"speaker"_s, u"A"_s)) << true
            << std::optional<QString>(u"Salut"_s) << std::optional<QString>(u"A"_s);
        QTest::newRow("other keys are ignored") << QJsonValue(with(good, u"confidence"_s, 0.9)) << true << none << none;
        QTest::newRow("a null gap is no gap")
            << QJsonValue(with(good, u"gap"_s, QJsonValue::Null)) << true << none << none;
        QTest::newRow("a gap without its reason")
            << QJsonValue(with(good, u"gap"_s, QJsonObject{{u"audioFile"_s, u"audio/a.wav"_s}})) << false << none
            << none;
        QTest::newRow("a gap as text") << QJsonValue(with(good, u"gap"_s, u"lost"_s)) << false << none << none;
        QTest::newRow("a lower-case id is read")
            << QJsonValue(with(good, u"id"_s, segmentId.toString(QUuid::WithoutBraces))) << true << none << none;
        for (const QString &key : good.keys()) {
            QTest::addRow("without %s", qPrintable(key))
                << QJsonValue(with(good, key, QJsonValue::Undefined)) << false << none << none;
            QTest::addRow("with %s as null", qPrintable(key))
                << QJsonValue(with(good, key, QJsonValue::Null)) << false << none << none;
        }
        QTest::newRow("startTime as text") << QJsonValue(with(good, u"startTime"_s, u"1.5"_s)) << false << none << none;
        QTest::newRow("text as a number") << QJsonValue(with(good, u"text"_s, 7)) << false << none << none;
        QTest::newRow("speaker as a number") << QJsonValue(with(good, u"speaker"_s, 1)) << false << none << none;
        QTest::newRow("an id that is no UUID")
            << QJsonValue(with(good, u"id"_s, u"segment-1"_s)) << false << none << none;
        QTest::newRow("an id in braces") << QJsonValue(with(good, u"id"_s, segmentId.toString())) << false << none
                                         << none;
        QTest::newRow("not an object") << QJsonValue(u"Hello"_s) << false << none << none;
    }

    void segmentDecoding()
    {
        QFETCH(QJsonValue, json);
        QFETCH(bool, readable);
        QFETCH(std::optional<QString>, translation);
        QFETCH(std::optional<QString>, speaker);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, TranscriptSegment::fromJson(json));
            return;
        }
        const TranscriptSegment segment = TranscriptSegment::fromJson(json);
        QCOMPARE(segment.id, segmentId);
        QCOMPARE(segment.startTime, 1.5);
        QCOMPARE(segment.endTime, 4.0);
        QCOMPARE(segment.text, u"Hello"_s);
        QCOMPARE(segment.language, u"en"_s);
        QCOMPARE(segment.translation, translation);
        QCOMPARE(segment.speaker, speaker);
    }
};

MQ_TEST_MAIN(TestMeetingTypes)
#include "tst_meetingtypes.moc"
