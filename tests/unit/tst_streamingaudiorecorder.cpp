// The meeting recorder over a capture driven by hand: the segment rule, levels, the clock
// without pauses, the live chunks, and what happens when files cannot be written.
#include "AwaitTask.h"
#include "RecordedWav.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "meeting/StreamingAudioRecorder.h"
#include "platform/Backends.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/fake/FakeMonotonicClock.h"
#include "platform/fake/FakeRunningApplications.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Capture = FakeMeetingAudioCapture::Controls;
using Kind = StreamingAudioRecorder::StreamingRecordingError::Kind;

namespace {

QStringList segmentFiles()
{
    return QDir(QDir::tempPath()).entryList({u"meeting_segment_*.wav"_s}, QDir::Files);
}

QStringList logLines(const QString &containing)
{
    return FileLogger::shared().readLog().split(u'\n', Qt::SkipEmptyParts).filter(containing);
}

std::vector<float> constant(double seconds, float value)
{
    return std::vector<float>(size_t(std::llround(seconds * 16000)), value);
}

/// "tone 9.5, silence 1, level 0.0101 2": the audio of a row.
std::vector<float> script(const QString &text)
{
    std::vector<float> audio;
    for (const QString &step : text.split(u',')) {
        const QStringList words = step.simplified().split(u' ');
        std::vector<float> part;
        if (words[0] == u"tone"_s)
            part = Capture::tone(words[1].toDouble());
        else if (words[0] == u"silence"_s)
            part = Capture::silence(words[1].toDouble());
        else
            part = constant(words[2].toDouble(), words[1].toFloat());
        audio.insert(audio.end(), part.begin(), part.end());
    }
    return audio;
}

struct Segment
{
    std::vector<float> samples;
    double startTime = 0;
};

} // namespace

class TestStreamingAudioRecorder : public QObject
{
    Q_OBJECT
    std::shared_ptr<Capture> m_capture;
    std::shared_ptr<FakeMonotonicClock> m_clock;
    std::unique_ptr<StreamingAudioRecorder> m_recorder;
    QList<Segment> m_segments;
    std::vector<float> m_live;

    void start(const AudioSource &source = AudioSource::microphone()) { awaitTask(m_recorder->startRecording(source)); }

    /// Plays into the capture and lets the recorder handle it.
    void play(const std::vector<float> &samples, qsizetype chunk = 320)
    {
        QVERIFY(m_capture->play(samples, chunk));
        QCoreApplication::sendPostedEvents();
    }

    static std::vector<float> joined(const QList<Segment> &segments)
    {
        std::vector<float> all;
        for (const Segment &segment : segments)
            all.insert(all.end(), segment.samples.begin(), segment.samples.end());
        return all;
    }

private Q_SLOTS:
    void init()
    {
        FileLogger::shared().clearLog();
        m_capture = std::make_shared<Capture>();
        m_clock = std::make_shared<FakeMonotonicClock>();
        Backends::install({.clock = m_clock});
        m_recorder = std::make_unique<StreamingAudioRecorder>(std::make_unique<FakeMeetingAudioCapture>(m_capture));
        m_segments.clear();
        m_live.clear();
        m_recorder->setOnSegmentReady([this](const StreamingAudioRecorder::FinishedSegment &segment) {
            // The file is the handler's from now on.
            const RecordedWav parsed = RecordedWav::read(segment.path);
            QVERIFY(QFile::remove(segment.path));
            QVERIFY2(parsed.valid, qPrintable(parsed.problem));
            QCOMPARE(parsed.rate, 16000u);
            QCOMPARE(segment.duration, parsed.seconds());
            m_segments.append({parsed.samples, segment.startTime});
        });
        m_recorder->setOnAudioBuffer([this](const AudioBuffer &buffer) {
            m_live.insert(m_live.end(), buffer.samples.begin(), buffer.samples.end());
        });
    }

    void cleanup()
    {
        m_recorder.reset();
        Backends::reset();
        QCOMPARE(segmentFiles(), QStringList());
    }

    void startsIdle()
    {
        QVERIFY(!m_recorder->isRecording());
        QVERIFY(!m_recorder->isPaused());
        QCOMPARE(m_recorder->averagePower(), 0.0f);
        QCOMPARE(m_recorder->elapsedTime(), 0.0);
        QCOMPARE(m_recorder->minSegmentDuration(), 9.0);
        QCOMPARE(m_recorder->maxSegmentDuration(), 12.0);
    }

    void configuresSegmentDuration_data()
    {
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("logged");
        QTest::newRow("live meetings") << 10.0 << 9.0 << 12.0 << u"base=10.0s, min=9.0s, max=12.0s"_s;
        QTest::newRow("batch meetings") << 45.0 << 40.5 << 49.5 << u"base=45.0s, min=40.5s, max=49.5s"_s;
        QTest::newRow("a tenth of the base above its floor")
            << 15.0 << 13.5 << 17.0 << u"base=15.0s, min=13.5s, max=17.0s"_s;
        QTest::newRow("short bases keep one and two seconds")
            << 5.0 << 4.0 << 7.0 << u"base=5.0s, min=4.0s, max=7.0s"_s;
    }

    void configuresSegmentDuration()
    {
        QFETCH(double, base);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(QString, logged);
        m_recorder->configureSegmentDuration(base);
        QCOMPARE(m_recorder->baseSegmentDuration(), base);
        QCOMPARE(m_recorder->minSegmentDuration(), minimum);
        QCOMPARE(m_recorder->maxSegmentDuration(), maximum);
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] Segment duration configured: "_s + logged).size(), 1);
    }

    void liveChunks_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("full scale and beyond clip to 32767")
            << std::vector<float>{1.0f, 1.5f, -1.0f, -2.0f} << QList<int>{32767, 32767, -32767, -32767};
        QTest::newRow("halves truncate toward zero") << std::vector<float>{0.5f, -0.5f} << QList<int>{16383, -16383};
        QTest::newRow("next to nothing is zero") << std::vector<float>{0.00002f, -0.00002f, 0} << QList<int>{0, 0, 0};
        QTest::newRow("not a number is silence, not a full-scale click")
            << std::vector<float>{std::numeric_limits<float>::quiet_NaN()} << QList<int>{0};
    }

    void liveChunks()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(QList<int>, values);
        AudioBuffer buffer;
        buffer.samples = samples;
        const std::optional<QByteArray> chunk = StreamingAudioRecorder::float32ToInt16PCM(buffer);
        QVERIFY(chunk);
        QCOMPARE(chunk->size(), values.size() * 2);
        for (qsizetype i = 0; i < values.size(); ++i)
            QCOMPARE(int(qFromLittleEndian<qint16>(chunk->constData() + 2 * i)), values[i]);
        QCOMPARE(StreamingAudioRecorder::float32ToInt16PCM(AudioBuffer()), std::nullopt);
    }

    void levelOfTheLatestBuffer_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<double>("expected");
        QTest::newRow("zeros") << Capture::silence(0.02) << 0.0;
        QTest::newRow("a full-scale square wave") << std::vector<float>{1, -1, 1, -1} << 1.0;
        QTest::newRow("-20 dB") << std::vector<float>{0.1f, -0.1f} << 40.0 / 60;
        QTest::newRow("below -60 dB") << std::vector<float>{0.0005f, -0.0005f} << 0.0;
    }

    void levelOfTheLatestBuffer()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(double, expected);
        start();
        play(Capture::tone(0.02)); // something else before
        play(samples);
        QVERIFY(std::abs(m_recorder->averagePower() - expected) < 1e-4);
        m_recorder->stopRecording();
        QCOMPARE(m_recorder->averagePower(), 0.0f);
    }

    void segmentRule_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QList<int>>("segments"); // frames of each, the last one handed on by the stop
        QTest::newRow("continuous speech ends each segment at the maximum")
            << u"tone 25"_s << QList<int>{192000, 192000, 16000};
        QTest::newRow("a pause after the minimum ends the segment with 4800 silent frames")
            << u"tone 9.5, silence 1"_s << QList<int>{152000 + 4800, 16000 - 4800};
        QTest::newRow("silence before the minimum counts towards the run")
            << u"tone 8.5, silence 1"_s << QList<int>{144000, 8000};
        QTest::newRow("a pause before the minimum alone ends nothing")
            << u"tone 5, silence 1, tone 10"_s << QList<int>{192000, 64000};
        QTest::newRow("just above -40 dB is speech") << u"tone 9.5, level 0.0101 3"_s << QList<int>{192000, 8000};
        QTest::newRow("just below -40 dB is silence")
            << u"tone 9.5, level 0.0099 3"_s << QList<int>{152000 + 4800, 48000 - 4800};
    }

    void segmentRule()
    {
        QFETCH(QString, audio);
        QFETCH(QList<int>, segments);
        const std::vector<float> samples = script(audio);
        start();
        play(samples);
        QCOMPARE(m_segments.size(), segments.size() - 1);
        m_recorder->stopRecording();
        QCOMPARE(m_segments.size(), segments.size());
        for (qsizetype i = 0; i < segments.size(); ++i)
            QCOMPARE(qsizetype(m_segments[i].samples.size()), segments[i]);
        // Nothing lost, nothing changed; the live path saw the same.
        QVERIFY(joined(m_segments) == samples);
        QVERIFY(m_live == samples);
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] Segment ready: "_s).size(), segments.size());
    }

    void segmentsStayWithinFullScale()
    {
        start();
        std::vector<float> loud = constant(1, 1.26f);
        std::fill(loud.begin() + 8000, loud.end(), -1.26f);
        play(loud);
        m_recorder->stopRecording();
        QCOMPARE(m_segments.size(), 1);
        std::vector<float> clipped = constant(1, 1);
        std::fill(clipped.begin() + 8000, clipped.end(), -1.0f);
        QVERIFY(m_segments[0].samples == clipped);
    }

    void segmentsAreCutWithoutAReceiver()
    {
        // Live meetings take no segments; they are cut and removed all the same.
        m_recorder->setOnSegmentReady(nullptr);
        start();
        play(Capture::tone(25));
        QCOMPARE(segmentFiles().size(), 1);
        QCOMPARE(logLines(u"Segment ready: 12.0s"_s).size(), 2);
        QCOMPARE(m_live.size(), size_t(25 * 16000));
        m_recorder->stopRecording();
    }

    void aNewDurationAppliesToTheSegmentInProgress()
    {
        start();
        play(Capture::tone(6));
        m_recorder->configureSegmentDuration(5); // maximum 7 s
        play(Capture::tone(2));
        QCOMPARE(m_segments.size(), 1);
        QCOMPARE(m_segments[0].samples.size(), size_t(7 * 16000));
        m_recorder->stopRecording();
    }

    void stopHandsOnTheSegmentInProgress()
    {
        start();
        const std::vector<float> speech = Capture::tone(2);
        play(speech);
        QVERIFY(m_segments.isEmpty());
        QCOMPARE(segmentFiles().size(), 1);
        m_recorder->stopRecording();
        QCOMPARE(m_segments.size(), 1);
        QVERIFY(m_segments[0].samples == speech);
        QCOMPARE(segmentFiles(), QStringList());
        QVERIFY(logLines(u"Segment ready: 2.0s at offset 0.0s (128044 bytes)"_s).size() == 1);

        // Right after a segment finished, the stop has nothing more to hand on.
        start();
        play(Capture::tone(12));
        QCOMPARE(m_segments.size(), 2);
        m_recorder->stopRecording();
        QCOMPARE(m_segments.size(), 2);
    }

    void segmentFilesAreNewAndPrivate()
    {
        start();
        play(Capture::tone(0.1));
        const QStringList files = segmentFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(u"^meeting_segment_000000000_[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$"_s)
                     .match(files[0])
                     .hasMatch(),
                 qPrintable(files[0]));
        QCOMPARE(QFile(QDir(QDir::tempPath()).filePath(files[0])).permissions() & 0x0077, QFileDevice::Permissions());
        m_recorder->stopRecording();
    }

    void theClockLeavesPausesOut()
    {
        start();
        m_clock->advance(4s);
        QCOMPARE(m_recorder->elapsedTime(), 4.0);
        play(Capture::tone(6));
        QSignalSpy paused(m_recorder.get(), &StreamingAudioRecorder::isPausedChanged);
        m_recorder->pauseRecording();
        QVERIFY(m_recorder->isPaused() && m_capture->isPaused());
        QCOMPARE(paused.size(), 1);
        m_clock->advance(5s);
        QCOMPARE(m_recorder->elapsedTime(), 4.0);
        play(Capture::tone(3)); // still on its way when the pause came: dropped
        QCOMPARE(m_live.size(), size_t(6 * 16000));
        m_recorder->resumeRecording();
        QVERIFY(!m_recorder->isPaused() && !m_capture->isPaused());
        m_clock->advance(3s);
        QCOMPARE(m_recorder->elapsedTime(), 7.0);
        // The next segment begins where the clock stands, not where the samples would put it.
        play(Capture::tone(8));
        m_recorder->stopRecording();
        QCOMPARE(m_segments.size(), 2);
        QCOMPARE(m_segments[0].startTime, 0.0);
        QCOMPARE(m_segments[1].startTime, 7.0);
        QCOMPARE(m_segments[0].samples.size() + m_segments[1].samples.size(), size_t(14 * 16000));
        QCOMPARE(m_recorder->elapsedTime(), 0.0);
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] Recording paused"_s).size(), 1);
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] Recording resumed"_s).size(), 1);
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] Recording stopped"_s).size(), 1);
    }

    void theClockTicksWhileRecording()
    {
        QSignalSpy ticks(m_recorder.get(), &StreamingAudioRecorder::elapsedTimeChanged);
        start();
        m_clock->advance(1500ms);
        QVERIFY(ticks.wait(1000));
        QCOMPARE(ticks.last().at(0).toDouble(), 1.5);
        m_recorder->stopRecording();
        QCOMPARE(ticks.last().at(0).toDouble(), 0.0);
    }

    void operationsOutsideTheirStateDoNothing()
    {
        QSignalSpy recording(m_recorder.get(), &StreamingAudioRecorder::isRecordingChanged);
        QSignalSpy paused(m_recorder.get(), &StreamingAudioRecorder::isPausedChanged);
        m_recorder->pauseRecording();
        m_recorder->stopRecording();
        start();
        m_recorder->resumeRecording();
        m_recorder->stopRecording();
        m_recorder->resumeRecording();
        QCOMPARE(recording.size(), 2);
        QCOMPARE(paused.size(), 0);
        QCOMPARE(logLines(u"paused"_s) + logLines(u"resumed"_s), QStringList());
        QCOMPARE(logLines(u"Recording stopped"_s).size(), 1);
        QCOMPARE(m_capture->stops, 1);
    }

    void buffersOfAnEndedRecordingAreDropped()
    {
        start();
        QVERIFY(m_capture->play(Capture::tone(1))); // queued, not handled yet
        m_recorder->stopRecording();
        QCoreApplication::sendPostedEvents();
        QVERIFY(m_segments.isEmpty());
        QVERIFY(m_live.empty());
        QVERIFY(!m_capture->play(Capture::tone(1)));
    }

    void startFailures_data()
    {
        QTest::addColumn<int>("captureKind");  // AudioCaptureError::Kind
        QTest::addColumn<int>("recorderKind"); // -1: the capture's error comes through unchanged
        QTest::addColumn<QString>("description");
        using CaptureKind = AudioCaptureError::Kind;
        QTest::newRow("no microphone") << int(CaptureKind::noInputDevice) << int(Kind::noInputDevice)
                                       << u"No audio input device available — check the sound server's input source"_s;
        QTest::newRow("no output to record") << int(CaptureKind::noOutputDevice) << int(Kind::noDisplayFound)
                                             << u"No audio output device found for system audio capture — check "
                                                u"the sound server"_s;
        QTest::newRow("no application audio in this build")
            << int(CaptureKind::notAvailable) << int(Kind::screenCaptureNotAvailable)
            << u"Screen capture is not available on this system"_s;
        QTest::newRow("no format") << int(CaptureKind::formatCreationFailed) << int(Kind::formatCreationFailed)
                                   << u"Failed to create target audio format"_s;
        QTest::newRow("no converter") << int(CaptureKind::converterCreationFailed) << int(Kind::converterCreationFailed)
                                      << u"Failed to create audio converter"_s;
        QTest::newRow("the sound server's own words") << int(CaptureKind::platform) << -1 << u"Connection refused"_s;
    }

    void startFailures()
    {
        QFETCH(int, captureKind);
        QFETCH(int, recorderKind);
        QFETCH(QString, description);
        m_capture->startError = AudioCaptureError(AudioCaptureError::Kind(captureKind), u"Connection refused"_s);
        try {
            start(AudioSource::systemAudio());
            QFAIL("the recording started");
        } catch (const StreamingAudioRecorder::StreamingRecordingError &error) {
            QCOMPARE(int(error.kind()), recorderKind);
            QCOMPARE(error.errorDescription(), description);
        } catch (const AudioCaptureError &error) {
            QCOMPARE(recorderKind, -1);
            QCOMPARE(error.errorDescription(), description);
        }
        // The first segment file and whatever the capture had started are gone again.
        QVERIFY(!m_recorder->isRecording());
        QCOMPARE(segmentFiles(), QStringList());
        QVERIFY(!m_capture->isRunning());
        QCOMPARE(m_capture->stops, 1);
        QCOMPARE(m_recorder->elapsedTime(), 0.0);

        m_capture->startError.reset();
        start(AudioSource::systemAudio(u"org.example.meet"_s));
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] System audio recording started for app: org.example.meet"_s)
                     .size(),
                 1);
        m_recorder->stopRecording();
    }

    void startsOnlyWhenStopped()
    {
        start();
        QVERIFY_THROWS_EXCEPTION(std::logic_error, start());
        QVERIFY(m_recorder->isRecording());
        m_recorder->stopRecording();
    }

    void aBrokenCaptureIsReportedAndStartedAgain_data()
    {
        QTest::addColumn<int>("refusals"); // tries that fail before the capture starts again
        QTest::newRow("the sound server is back at the first try") << 0;
        QTest::newRow("the sound server is back after two tries") << 2;
    }

    void aBrokenCaptureIsReportedAndStartedAgain()
    {
        QFETCH(int, refusals);
        start(AudioSource::systemAudio());
        play(Capture::tone(1));
        QSignalSpy failed(m_recorder.get(), &StreamingAudioRecorder::captureFailed);
        QSignalSpy notices(m_recorder.get(), &StreamingAudioRecorder::captureNotice);
        if (refusals > 0)
            m_capture->startError = AudioCaptureError(AudioCaptureError::Kind::platform, u"Connection refused"_s);
        QVERIFY(m_capture->fail(u"server gone"_s));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), u"server gone"_s);
        QCOMPARE(logLines(u"[ERROR] [StreamingAudioRecorder] Capture stopped: server gone"_s).size(), 1);
        QVERIFY(m_recorder->isRecording());

        m_clock->advance(3s);
        QTRY_COMPARE_WITH_TIMEOUT(m_capture->starts, 1 + refusals, 5000);
        m_capture->startError.reset();
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 5000);
        QCOMPARE(m_capture->starts, 2 + refusals);
        QCOMPARE(*m_capture->source, AudioSource::systemAudio());
        QCOMPARE(notices[0][0].toString(),
                 u"The sound capture stopped and started again at 00:03; nothing was recorded in between."_s);
        // The same recording goes on: into the segment that was open.
        play(Capture::tone(1));
        m_recorder->stopRecording();
        QCOMPARE(m_segments.size(), 1);
        QCOMPARE(m_segments[0].samples.size(), size_t(2 * 16000));
        QCOMPARE(failed.size(), 1);
    }

    void aCaptureThatBreaksOffAfterTheStopIsNotStartedAgain()
    {
        start();
        QVERIFY(m_capture->fail(u"server gone"_s));
        QCoreApplication::sendPostedEvents();
        m_recorder->stopRecording();
        QTest::qWait(int(StreamingAudioRecorder::captureRetryInterval.count()) + 200);
        QCOMPARE(m_capture->starts, 1);
        QVERIFY(!m_capture->isRunning());
    }

    void theCapturedApplicationIsWatched()
    {
        auto running = std::make_shared<FakeRunningApplications>();
        RunningApplication meetingApp;
        meetingApp.bundleIdentifier = u"org.example.meet"_s;
        meetingApp.localizedName = u"Meet"_s;
        running->applications = {meetingApp};
        Backends::install({.runningApplications = running, .clock = m_clock});
        QSignalSpy notices(m_recorder.get(), &StreamingAudioRecorder::captureNotice);
        start(AudioSource::systemAudio(u"org.example.meet"_s));

        running->applications.clear();
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 5000);
        QCOMPARE(notices[0][0].toString(),
                 u"\u201CMeet\u201D quit: its sound is not recorded until it starts again."_s);
        running->applications = {meetingApp};
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 2, 5000);
        QCOMPARE(notices[1][0].toString(), u"\u201CMeet\u201D is running again: its sound is recorded again."_s);
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] org.example.meet quit"_s).size(), 1);
        m_recorder->stopRecording();

        // An application that was not running at the start is not captured alone: nothing to say.
        running->applications.clear();
        start(AudioSource::systemAudio(u"org.example.meet"_s));
        running->applications = {meetingApp};
        QTest::qWait(int(StreamingAudioRecorder::applicationCheckInterval.count()) * 2);
        QCOMPARE(notices.size(), 2);
        m_recorder->stopRecording();
    }

    void segmentFilesGoToTheirFolderNamedByTheirStart()
    {
        const QString folder = QDir(QDir::tempPath()).filePath(u"work"_s);
        QVERIFY(QDir().mkpath(folder));
        m_recorder->setSegmentFolder(folder);
        QStringList handedOn;
        m_recorder->setOnSegmentReady([&](const StreamingAudioRecorder::FinishedSegment &segment) {
            handedOn << QFileInfo(segment.path).fileName().left(26);
            QVERIFY(QFile::remove(segment.path));
        });
        start();
        play(Capture::tone(10));
        m_clock->advance(12500ms);
        play(Capture::tone(3));
        QCOMPARE(handedOn, QStringList{u"meeting_segment_000000000_"_s});
        QCOMPARE(QDir(folder).entryList({u"meeting_segment_000012500_*.wav"_s}, QDir::Files).size(), 1);
        m_recorder->stopRecording();
        QCOMPARE(handedOn.size(), 2);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QVERIFY(QDir(folder).removeRecursively());
    }

    void segmentsResumeWhenTheFolderComesBack()
    {
        const QString folder = QDir(QDir::tempPath()).filePath(u"segments"_s);
        QVERIFY(QDir().mkpath(folder));
        const QByteArray before = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(folder));
        const auto restore = qScopeGuard([&] { qputenv("TMPDIR", before); });

        start();
        play(Capture::tone(2));
        QVERIFY(QDir(folder).removeRecursively());
        // The segment's file went with the folder; the next one cannot be created.
        play(Capture::tone(11));
        play(Capture::tone(3));
        QCOMPARE(m_segments.size(), 0);
        QCOMPARE(logLines(u"[ERROR] [StreamingAudioRecorder] Failed to read segment WAV data: the file "_s).size(), 1);
        QCOMPARE(logLines(u"[ERROR] [StreamingAudioRecorder] Failed to create new segment file: "_s).size(), 1);
        QCOMPARE(m_live.size(), size_t(16 * 16000)); // the live path went on

        QVERIFY(QDir().mkpath(folder));
        const std::vector<float> later = Capture::tone(14);
        play(later);
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] Segment files are written again"_s).size(), 1);
        QCOMPARE(m_segments.size(), 1); // 12 s, from a second after the folder came back
        QCOMPARE(m_segments[0].samples.size(), size_t(12 * 16000));
        m_recorder->stopRecording();
        QCOMPARE(m_segments.size(), 2);
        // At most the first second after the folder came back is missing from the segments.
        const size_t kept = m_segments[0].samples.size() + m_segments[1].samples.size();
        QVERIFY2(kept >= 13 * 16000 && kept <= 14 * 16000, qPrintable(QString::number(kept)));
        QCOMPARE(logLines(u"[ERROR]"_s).size(), 2);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    void aFullDiskHandsOnWhatWasWritten()
    {
        // Files may grow to about 1.5 s of audio: further writes fail as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limited = before;
        limited.rlim_cur = 44 + 24000 * 4;
        const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &before); });
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

        start();
        const std::vector<float> speech = script(u"tone 4, silence 0.5"_s);
        play(speech);
        QCOMPARE(logLines(u"[ERROR] [StreamingAudioRecorder] Failed to write to segment file: "_s).size(), 1);
        QVERIFY(m_segments.size() >= 1);
        const size_t firstLength = m_segments[0].samples.size();
        QVERIFY2(firstLength > 16000 && firstLength <= 24000, qPrintable(QString::number(firstLength)));
        QVERIFY(std::equal(m_segments[0].samples.begin(), m_segments[0].samples.end(), speech.begin()));
        QVERIFY(m_live == speech);

        // Space again: whole segments again, and the failure was told once.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &before), 0);
        const qsizetype handedOn = m_segments.size();
        play(Capture::tone(14));
        QCOMPARE(m_segments.size(), handedOn + 1);
        QCOMPARE(m_segments.last().samples.size(), size_t(12 * 16000));
        m_recorder->stopRecording();
        QCOMPARE(logLines(u"[INFO] [StreamingAudioRecorder] Segment files are written again"_s).size(), 1);
        QCOMPARE(logLines(u"[ERROR]"_s).size(), 1);
    }
};

MQ_TEST_MAIN(TestStreamingAudioRecorder)
#include "tst_streamingaudiorecorder.moc"
