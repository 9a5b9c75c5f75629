#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "models/ErrorAction.h"
#include "models/RecordingPanelMode.h"
#include "models/RecordingState.h"
#include "services/KeychainService.h"
#include "speech/StreamingTranscriber.h"
#include "ui/recordingpanel/RecordingPanelView.h"
#include "ui/recordingpanel/RecordingPanelViewModel.h"
#include "ui/recordingpanel/WaveformView.h"

#include <QSet>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

class TestRecordingPanelModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void modeEquality_data()
    {
        QTest::addColumn<RecordingPanelMode>("a");
        QTest::addColumn<RecordingPanelMode>("b");
        QTest::addColumn<bool>("equal");
        using M = RecordingPanelMode;
        QTest::newRow("same case") << M::thinking() << M::thinking() << true;
        QTest::newRow("different cases") << M::recording() << M::cancelled() << false;
        QTest::newRow("same error") << M::error(u"T"_s, u"M"_s) << M::error(u"T"_s, u"M"_s) << true;
        QTest::newRow("error titles differ") << M::error(u"T"_s, u"M"_s) << M::error(u"U"_s, u"M"_s) << false;
        QTest::newRow("error messages differ") << M::error(u"T"_s, u"M"_s) << M::error(u"T"_s, u"N"_s) << false;
        QTest::newRow("error against recording") << M::error(QString(), QString()) << M::recording() << false;
        // Leftover payload on a case without one does not matter.
        QTest::newRow("payload ignored off error") << M{M::Kind::thinking, u"x"_s, u"y"_s} << M::thinking() << true;
    }
    void modeEquality()
    {
        QFETCH(RecordingPanelMode, a);
        QFETCH(RecordingPanelMode, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
        QCOMPARE(a != b, !equal);
    }

    void recordingStateEquality()
    {
        QVERIFY(RecordingState::error(u"a"_s) == RecordingState::error(u"a"_s));
        QVERIFY(RecordingState::error(u"a"_s) != RecordingState::error(u"b"_s));
        QVERIFY(RecordingState::idle() != RecordingState::recording());
        QVERIFY(RecordingState() == RecordingState::idle());
        QVERIFY(RecordingState::structuring() == RecordingState::structuring());
    }

    void errorActionIsHashable()
    {
        const QSet<ErrorAction> actions{ErrorAction::openAppSettings, ErrorAction::openMicrophoneSettings,
                                        ErrorAction::openAccessibilitySettings, ErrorAction::openAppSettings};
        QCOMPARE(actions.size(), 3);
        for (ErrorAction action : actions)
            QCOMPARE(RecordingPanelView::actionLabel(action), u"Open Settings"_s);
    }

    void viewModelStartsEmptyAndSignalsRealChanges()
    {
        RecordingPanelViewModel model;
        QCOMPARE(model.mode(), RecordingPanelMode::recording());
        QCOMPARE(model.power(), 0.0f);
        QCOMPARE(model.duration(), 0.0);
        QVERIFY(!model.partialText());
        QVERIFY(!model.errorAction());
        QVERIFY(!model.onAction);
        QVERIFY(!model.onDismiss);

        QSignalSpy modeSpy(&model, &RecordingPanelViewModel::modeChanged);
        QSignalSpy textSpy(&model, &RecordingPanelViewModel::partialTextChanged);
        model.setMode(RecordingPanelMode::recording());
        QCOMPARE(modeSpy.size(), 0);
        model.setMode(RecordingPanelMode::error(u"a"_s, u"b"_s));
        model.setMode(RecordingPanelMode::error(u"a"_s, u"c"_s));
        QCOMPARE(modeSpy.size(), 2);

        // An empty preview is stored as nothing, so "no line" has one representation.
        model.setPartialText(u""_s);
        QVERIFY(!model.partialText());
        QCOMPARE(textSpy.size(), 0);
        model.setPartialText(u"hello"_s);
        QCOMPARE(model.partialText(), std::optional<QString>(u"hello"_s));
        model.setPartialText(QString());
        QVERIFY(!model.partialText());
        QCOMPARE(textSpy.size(), 2);
    }

    void formatDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0:00"_s;
        QTest::newRow("fraction dropped") << 59.9 << u"0:59"_s;
        QTest::newRow("one minute") << 60.0 << u"1:00"_s;
        QTest::newRow("just under ten minutes") << 599.99 << u"9:59"_s;
        QTest::newRow("no hours") << 3725.0 << u"62:05"_s;
        QTest::newRow("long") << 36000.4 << u"600:00"_s;
    }
    void formatDuration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(RecordingPanelView::formatDuration(seconds), text);
    }

    void barValue_data()
    {
        QTest::addColumn<double>("power");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("value");
        QTest::newRow("middle") << 0.5 << 0.05 << 0.55;
        QTest::newRow("negative jitter") << 0.5 << -0.1 << 0.4;
        QTest::newRow("silence floors") << 0.0 << -0.1 << 0.05;
        QTest::newRow("silence with jitter up") << 0.0 << 0.1 << 0.1;
        QTest::newRow("floor exactly") << 0.05 << 0.0 << 0.05;
        QTest::newRow("loud caps") << 0.95 << 0.1 << 1.0;
        QTest::newRow("over range") << 3.0 << -0.1 << 1.0;
        QTest::newRow("negative level") << -1.0 << 0.1 << 0.05;
    }
    void barValue()
    {
        QFETCH(double, power);
        QFETCH(double, jitter);
        QFETCH(double, value);
        QCOMPARE(WaveformView::barValue(power, jitter), value);
    }

    void jitterStaysInItsInterval()
    {
        double lowest = 1, highest = -1;
        for (int i = 0; i < 20000; ++i) {
            const double j = WaveformView::randomJitter();
            QVERIFY2(j >= -0.1 && j <= 0.1, qPrintable(QString::number(j)));
            lowest = std::min(lowest, j);
            highest = std::max(highest, j);
        }
        // Spread over the whole interval, not a constant.
        QVERIFY(lowest < -0.09);
        QVERIFY(highest > 0.09);
    }

    void barsRollOnEachChange()
    {
        WaveformView view(0.0f);
        WaveformView::Bars expected;
        expected.fill(0.1);
        QCOMPARE(view.barHeights(), expected);
        QCOMPARE(view.sizeHint(), QSize(98, 30));

        double jitter = 0;
        view.setJitterSource([&] { return jitter; });
        view.setPower(0.0f); // the same level again: no new bar
        QCOMPARE(view.barHeights(), expected);

        const float levels[] = {0.3f, 0.7f, 0.7f, 0.02f, 1.5f};
        const double jitters[] = {0.05, -0.1, 0.0, 0.0, 0.0};
        QList<double> appended;
        for (int i = 0; i < 5; ++i) {
            jitter = jitters[i];
            const WaveformView::Bars before = view.barHeights();
            view.setPower(levels[i]);
            if (i == 2) { // unchanged level
                QCOMPARE(view.barHeights(), before);
                continue;
            }
            // Oldest dropped on the left, the new value appended on the right.
            for (int b = 0; b < WaveformView::barCount - 1; ++b)
                QCOMPARE(view.barHeights()[b], before[b + 1]);
            appended.append(view.barHeights().back());
        }
        QCOMPARE(appended.size(), 4);
        QCOMPARE(appended[0], WaveformView::barValue(0.3f, 0.05));
        QCOMPARE(appended[1], WaveformView::barValue(0.7f, -0.1));
        QCOMPARE(appended[2], 0.05);
        QCOMPARE(appended[3], 1.0);
        QCOMPARE(view.barHeights()[WaveformView::barCount - 5], 0.1);
    }

    void previewSettingReadsOnlyABoolean_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("text true") << QVariant(u"true"_s) << false;
        QTest::newRow("number one") << QVariant(1) << false;
    }
    void previewSettingReadsOnlyABoolean()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        const QString key = u"streamingPreviewEnabled"_s;
        Settings::remove(key);
        if (stored.isValid())
            Settings::setValue(key, stored);
        QCOMPARE(StreamingTranscriber::isEnabled(), enabled);
        StreamingTranscriber::setIsEnabled(!enabled);
        QCOMPARE(Settings::value(key), QVariant(!enabled));
        QCOMPARE(StreamingTranscriber::isEnabled(), !enabled);
        Settings::remove(key);
    }

    void transcriberWithoutKeyStaysIdle()
    {
        KeychainService::clearCache();
        FileLogger::shared().clearLog();
        StreamingTranscriber transcriber;
        QSignalSpy textSpy(&transcriber, &StreamingTranscriber::partialTextChanged);
        QSignalSpy connectedSpy(&transcriber, &StreamingTranscriber::isConnectedChanged);
        transcriber.start(u"auto"_s);
        const float samples[4] = {0.1f, -0.2f, 0.3f, 0.0f};
        transcriber.feedAudioBuffer(samples);
        transcriber.stop();
        transcriber.stop();
        QCOMPARE(transcriber.partialText(), QString());
        QVERIFY(!transcriber.isConnected());
        QCOMPARE(textSpy.size(), 0);
        QCOMPARE(connectedSpy.size(), 0);
        const QString log = FileLogger::shared().readLog();
        QCOMPARE(log.count(u"[INFO] [StreamingTranscriber] No OpenAI key, streaming disabled"_s), 1);
        // The stop line is written at every call, also with nothing running.
        QCOMPARE(log.count(u"[INFO] [StreamingTranscriber] Stopped streaming transcription"_s), 2);
    }
};

MQ_TEST_MAIN(TestRecordingPanelModel)
#include "tst_recordingpanelmodel.moc"
