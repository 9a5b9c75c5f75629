#include "RecordedWav.h"
#include "TestMain.h"

#include "dictation/AudioRecorder.h"
#include "foundation/FileLogger.h"
#include "foundation/WavFileWriter.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeMonotonicClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <limits>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::vector<float> ramp(int count, float from = 0)
{
    std::vector<float> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = from + float(i) / float(count);
    return samples;
}

QStringList recordingFiles()
{
    return QDir(QDir::tempPath()).entryList({u"murmelquill_*.wav"_s}, QDir::Files);
}

QStringList logLines()
{
    return FileLogger::shared().readLog().split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestAudioRecorder : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeAudioCapture::Controls> m_mic;
    std::unique_ptr<AudioRecorder> m_recorder;

private Q_SLOTS:
    void init()
    {
        FileLogger::shared().clearLog();
        for (const QString &name : recordingFiles())
            QFile::remove(QDir(QDir::tempPath()).filePath(name));
        m_mic = std::make_shared<FakeAudioCapture::Controls>();
        m_recorder = std::make_unique<AudioRecorder>(std::make_unique<FakeAudioCapture>(m_mic));
    }

    void cleanup() { m_recorder.reset(); }

    void level_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<double>("expected"); // -1: nothing published
        QTest::newRow("silence") << std::vector<float>(1024, 0.0f) << 0.0;
        QTest::newRow("full-scale square") << std::vector<float>{1, -1, 1, -1} << 1.0;
        QTest::newRow("beyond full scale") << std::vector<float>{3, -2.5f, 4, -3} << 1.0;
        QTest::newRow("-20 dBFS") << std::vector<float>{0.1f, -0.1f} << 40.0 / 60;
        QTest::newRow("-30 dBFS") << std::vector<float>{0.0316228f, -0.0316228f} << 0.5;
        QTest::newRow("-60 dBFS") << std::vector<float>{0.001f, -0.001f} << 0.0;
        QTest::newRow("below -60 dBFS") << std::vector<float>{1e-5f, 0} << 0.0;
        // rms over all samples: one full-scale sample among four is -6 dB.
        QTest::newRow("mixed") << std::vector<float>{1, 0, 0, 0} << (20 * std::log10(0.5) + 60) / 60;
        QTest::newRow("empty") << std::vector<float>{} << -1.0;
    }

    void level()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(double, expected);
        const auto level = AudioRecorder::level(samples.data(), qsizetype(samples.size()));
        QCOMPARE(level.has_value(), expected >= 0);
        if (level)
            QVERIFY2(std::abs(*level - expected) < 1e-4, qPrintable(QString::number(*level)));
    }

    void convertedCapacity_data()
    {
        QTest::addColumn<quint64>("frames");
        QTest::addColumn<double>("inputRate");
        QTest::addColumn<double>("outputRate");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("48 kHz tap") << quint64(4800) << 48000.0 << 16000.0 << quint32(1600);
        QTest::newRow("44.1 kHz, truncated") << quint64(1024) << 44100.0 << 16000.0 << quint32(371);
        QTest::newRow("same rate") << quint64(320) << 16000.0 << 16000.0 << quint32(320);
        QTest::newRow("up to 24 kHz") << quint64(1600) << 16000.0 << 24000.0 << quint32(2400);
        QTest::newRow("8 kHz up") << quint64(1) << 8000.0 << 16000.0 << quint32(2);
        QTest::newRow("no frames") << quint64(0) << 48000.0 << 16000.0 << quint32(0);
        QTest::newRow("no rate") << quint64(4800) << 0.0 << 16000.0 << quint32(0);
        QTest::newRow("beyond 32 bits") << quint64(1) << 1.0 << 1e10 << quint32(0xFFFFFFFF);
    }

    void convertedCapacity()
    {
        QFETCH(quint64, frames);
        QFETCH(double, inputRate);
        QFETCH(double, outputRate);
        QFETCH(quint32, expected);
        QCOMPARE(AudioBuffer::convertedCapacity(frames, inputRate, outputRate), expected);
    }

    void wavWriterHeader_data()
    {
        QTest::addColumn<int>("frames");
        QTest::newRow("empty") << 0;
        QTest::newRow("one frame") << 1;
        QTest::newRow("one second") << 16000;
    }

    void wavWriterHeader()
    {
        QFETCH(int, frames);
        const QString path = QDir(QDir::tempPath()).filePath(u"writer.wav"_s);
        QFile::remove(path);
        const std::vector<float> samples = ramp(frames, -0.5f);
        {
            WavFileWriter writer(16000);
            QVERIFY(writer.open(path));
            // The header is valid while the file is still being written.
            QVERIFY2(RecordedWav::read(path).valid, qPrintable(RecordedWav::read(path).problem));
            QVERIFY(writer.write(samples.data(), qsizetype(samples.size())));
            QCOMPARE(writer.framesWritten(), qint64(frames));
            QVERIFY(writer.finish());
            QVERIFY(writer.finish());
        }
        const RecordedWav wav = RecordedWav::read(path);
        QVERIFY2(wav.valid, qPrintable(wav.problem));
        QCOMPARE(wav.format, quint16(3)); // IEEE float
        QCOMPARE(wav.channels, quint16(1));
        QCOMPARE(wav.rate, 16000u);
        QCOMPARE(wav.byteRate, 64000u);
        QCOMPARE(wav.blockAlign, quint16(4));
        QCOMPARE(wav.bits, quint16(32));
        QCOMPARE(wav.samples, samples);
        QCOMPARE(QFileInfo(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner); // 0600
    }

    void wavWriterStaysWithinFullScale_data()
    {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<std::vector<float>>("written");
        QTest::newRow("samples within full scale are kept exactly")
            << std::vector<float>{-1, -0.5f, 0, 0.891f, 1} << std::vector<float>{-1, -0.5f, 0, 0.891f, 1};
        QTest::newRow("samples past full scale are clipped to it")
            << std::vector<float>{1.26f, -1.26f, 1.0000001f, -1e30f} << std::vector<float>{1, -1, 1, -1};
        QTest::newRow("infinities are clipped to full scale")
            << std::vector<float>{infinity, -infinity} << std::vector<float>{1, -1};
        QTest::newRow("not a number is written as silence")
            << std::vector<float>{0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f}
            << std::vector<float>{0.5f, 0, 0.5f};
        std::vector<float> loud(5000);
        std::vector<float> clipped(5000);
        for (size_t i = 0; i < loud.size(); ++i) {
            loud[i] = i % 3 == 2 ? 0.25f : (i % 3 ? -1.5f : 1.5f);
            clipped[i] = i % 3 == 2 ? 0.25f : (i % 3 ? -1.0f : 1.0f);
        }
        QTest::newRow("a long buffer is clipped throughout, in order") << loud << clipped;
    }

    void wavWriterStaysWithinFullScale()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(std::vector<float>, written);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"loud.wav"_s);
        WavFileWriter writer(16000);
        QVERIFY(writer.open(path));
        QVERIFY(writer.write(samples.data(), qsizetype(samples.size())));
        QCOMPARE(writer.framesWritten(), qint64(samples.size()));
        QVERIFY(writer.finish());
        const RecordedWav wav = RecordedWav::read(path);
        QVERIFY2(wav.valid, qPrintable(wav.problem));
        QCOMPARE(wav.samples, written);
    }

    void wavWriterNeverReplacesAFile()
    {
        const QString path = QDir(QDir::tempPath()).filePath(u"existing.wav"_s);
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write("keep");
        existing.close();
        WavFileWriter writer(16000);
        QVERIFY(!writer.open(path));
        QCOMPARE(QFileInfo(path).size(), 4);
    }

    void recordsIntoATemporaryWav()
    {
        QSignalSpy recording(m_recorder.get(), &AudioRecorder::isRecordingChanged);
        QSignalSpy power(m_recorder.get(), &AudioRecorder::averagePowerChanged);
        std::atomic<int> consumed = 0;
        std::atomic<bool> onMainThread = false;
        std::vector<float> handedOn;
        QThread *mainThread = QThread::currentThread();
        m_recorder->setOnAudioBuffer([&](const AudioBuffer &buffer) {
            if (QThread::currentThread() == mainThread)
                onMainThread = true;
            handedOn.insert(handedOn.end(), buffer.samples.begin(), buffer.samples.end());
            ++consumed;
        });

        const QString path = m_recorder->startRecording();
        QVERIFY(m_recorder->isRecording());
        QCOMPARE(recording.size(), 1);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY2(
            QRegularExpression(u"^murmelquill_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"_s)
                .match(QFileInfo(path).fileName())
                .hasMatch(),
            qPrintable(path));
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());

        const std::vector<float> first = ramp(320);
        const std::vector<float> second(480, 0.1f);
        QVERIFY(m_mic->deliver(first));
        QVERIFY(m_mic->deliver(second));
        QCOMPARE(consumed.load(), 2);
        QVERIFY(!onMainThread);
        QCOMPARE(m_recorder->averagePower(), 0.0); // the level reaches the main thread later
        QTRY_VERIFY(std::abs(m_recorder->averagePower() - 40.0 / 60) < 1e-6);
        QVERIFY(m_recorder->recordingDuration() > 0);

        const AudioRecorder::StopResult result = m_recorder->stopRecording();
        QCOMPARE(result.url, std::optional<QString>(path));
        QVERIFY(result.duration > 0);
        QVERIFY(!m_recorder->isRecording());
        QCOMPARE(m_recorder->averagePower(), 0.0);
        QCOMPARE(m_recorder->recordingDuration(), 0.0);
        QCOMPARE(recording.size(), 2);
        QCOMPARE(m_mic->stops, 1);

        std::vector<float> expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        const RecordedWav wav = RecordedWav::read(path);
        QVERIFY2(wav.valid, qPrintable(wav.problem));
        QCOMPARE(wav.samples, expected);
        QCOMPARE(handedOn, expected);

        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith(u"] [INFO] [AudioRecorder] Recording started → "_s + QFileInfo(path).fileName()),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(u"] [INFO] [AudioRecorder] Recording stopped — duration: "_s +
                                   QString::asprintf("%.1f", result.duration) + u"s"_s),
                 qPrintable(lines[1]));
    }

    void durationIsMeasuredOnTheInstalledClock()
    {
        auto clock = std::make_shared<FakeMonotonicClock>();
        clock->advance(std::chrono::hours(3)); // an arbitrary zero
        Backends::install({.clock = clock});
        const auto restore = qScopeGuard([] { Backends::reset(); });
        m_recorder->startRecording();
        QCOMPARE(m_recorder->recordingDuration(), 0.0);
        clock->advance(std::chrono::milliseconds(1500));
        QCOMPARE(m_recorder->recordingDuration(), 1.5);
        const AudioRecorder::StopResult result = m_recorder->stopRecording();
        QCOMPARE(result.duration, 1.5);
        QVERIFY(logLines().constLast().endsWith(u"] [INFO] [AudioRecorder] Recording stopped — duration: 1.5s"_s));
        QFile::remove(*result.url);
    }

    void stopWithoutStart()
    {
        const AudioRecorder::StopResult result = m_recorder->stopRecording();
        QVERIFY(!result.url);
        QCOMPARE(result.duration, 0.0);
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(u"] [INFO] [AudioRecorder] Recording stopped — duration: 0.0s"_s),
                 qPrintable(lines[0]));
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("atStart"); // false: at open
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const QString noInput = u"No audio input device available — check the sound server's input source"_s;
        QTest::newRow("no input device") << false << int(AudioCaptureError::Kind::noInputDevice) << noInput;
        QTest::newRow("format") << false << int(AudioCaptureError::Kind::formatCreationFailed)
                                << u"Failed to create target audio format"_s;
        QTest::newRow("converter") << true << int(AudioCaptureError::Kind::converterCreationFailed)
                                   << u"Failed to create audio converter"_s;
        QTest::newRow("stream refused") << true << int(AudioCaptureError::Kind::platform)
                                        << u"The microphone stream could not start (Access denied)"_s;
    }

    void startFailures()
    {
        QFETCH(bool, atStart);
        QFETCH(int, kind);
        QFETCH(QString, message);
        const AudioCaptureError error(AudioCaptureError::Kind(kind),
                                      u"The microphone stream could not start (Access denied)"_s);
        (atStart ? m_mic->startError : m_mic->openError) = error;
        QSignalSpy recording(m_recorder.get(), &AudioRecorder::isRecordingChanged);
        QString caught;
        bool platformErrorUnchanged = false;
        try {
            m_recorder->startRecording();
        } catch (const AudioRecorder::RecordingError &e) {
            caught = e.errorDescription();
            QCOMPARE(QString::fromUtf8(e.what()), caught);
        } catch (const AudioCaptureError &e) {
            caught = QString::fromUtf8(e.what());
            platformErrorUnchanged = e.kind() == AudioCaptureError::Kind::platform;
        }
        QCOMPARE(caught, message);
        QCOMPARE(platformErrorUnchanged, kind == int(AudioCaptureError::Kind::platform));
        QVERIFY(!m_recorder->isRecording());
        QCOMPARE(recording.size(), 0);
        QCOMPARE(recordingFiles(), QStringList()); // none made, or the one made was removed
        QVERIFY(!m_mic->isRunning());
        QVERIFY(!m_recorder->stopRecording().url);

        // The next start works once the microphone is back.
        m_mic->openError.reset();
        m_mic->startError.reset();
        const QString path = m_recorder->startRecording();
        QVERIFY(m_recorder->isRecording());
        QCOMPARE(m_recorder->stopRecording().url, std::optional<QString>(path));
    }

    void aLoudMicrophoneIsRecordedWithinFullScale()
    {
        const QString path = m_recorder->startRecording();
        QVERIFY(m_mic->deliver({0.5f, 1.26f, -1.26f, -0.5f}));
        m_recorder->stopRecording();
        QCOMPARE(RecordedWav::read(path).samples, (std::vector<float>{0.5f, 1, -1, -0.5f}));
    }

    void stopClearsTheConsumerAndLateLevels()
    {
        std::atomic<int> consumed = 0;
        m_recorder->setOnAudioBuffer([&](const AudioBuffer &) { ++consumed; });
        m_recorder->startRecording();
        QVERIFY(m_mic->deliver(std::vector<float>(160, 0.5f)));
        QCOMPARE(consumed.load(), 1);
        // The level of that buffer is still queued when the recording stops.
        const QString first = *m_recorder->stopRecording().url;
        QCoreApplication::processEvents();
        QCOMPARE(m_recorder->averagePower(), 0.0);

        const QString second = m_recorder->startRecording();
        QVERIFY(second != first);
        QVERIFY(m_mic->deliver(std::vector<float>(160, 0.5f)));
        QCOMPARE(consumed.load(), 1); // each stop clears the consumer
        m_recorder->stopRecording();
        QCOMPARE(RecordedWav::read(second).samples.size(), size_t(160));
        QCOMPARE(RecordedWav::read(first).samples.size(), size_t(160));
    }

    void consumerSwappedWhileRecording()
    {
        // The main thread sets and clears the consumer while the audio thread delivers.
        m_recorder->startRecording();
        std::atomic<bool> done = false;
        std::atomic<int> calls = 0;
        std::thread audio([&] {
            while (!done)
                m_mic->deliver(std::vector<float>(64, 0.25f));
        });
        for (int i = 0; i < 2000; ++i) {
            if (i % 2)
                m_recorder->setOnAudioBuffer(nullptr);
            else
                m_recorder->setOnAudioBuffer(
                    [&calls](const AudioBuffer &buffer) { calls += int(buffer.frameLength()); });
        }
        done = true;
        audio.join();
        const QString path = *m_recorder->stopRecording().url;
        QVERIFY2(RecordedWav::read(path).valid, qPrintable(RecordedWav::read(path).problem));
        QCOMPARE(calls.load() % 64, 0);
    }

    void microphoneLostMidRecording()
    {
        QSignalSpy failed(m_recorder.get(), &AudioRecorder::recordingFailed);
        const QString path = m_recorder->startRecording();
        QVERIFY(m_mic->deliver(ramp(800)));
        QVERIFY(m_mic->fail(u"The sound server went away (Connection terminated)"_s));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), u"The sound server went away (Connection terminated)"_s);
        QVERIFY(!m_mic->isRunning());
        // Complete on disk before anyone stops the recording.
        const RecordedWav early = RecordedWav::read(path);
        QVERIFY2(early.valid, qPrintable(early.problem));
        QCOMPARE(early.samples, ramp(800));
        QVERIFY(m_recorder->isRecording());
        const auto result = m_recorder->stopRecording();
        QCOMPARE(result.url, std::optional<QString>(path));
        QCOMPARE(RecordedWav::read(path).samples, ramp(800));
        QVERIFY(FileLogger::shared().readLog().contains(
            u"[ERROR] [AudioRecorder] Recording interrupted — The sound server went away (Connection terminated)"_s));
    }

    void destroyedWhileRecordingLeavesACompleteFile()
    {
        const QString path = m_recorder->startRecording();
        QVERIFY(m_mic->deliver(ramp(100)));
        m_recorder.reset();
        QVERIFY(!m_mic->isRunning());
        QCOMPARE(RecordedWav::read(path).samples, ramp(100));
    }

    // A kill or a crash mid-recording leaves its file; the next start removes it.
    void leftoverRecordingsAreRemoved()
    {
        const QDir temp(QDir::tempPath());
        const auto create = [](const QString &path) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
        };
        create(temp.filePath(u"murmelquill_11111111-1111-1111-1111-111111111111.wav"_s));
        create(temp.filePath(u"murmelquill_22222222-2222-2222-2222-222222222222.wav"_s));
        create(temp.filePath(u"notes.wav"_s));
        create(temp.filePath(u"murmelquill_settings.txt"_s));
        QTemporaryDir elsewhere;
        create(elsewhere.filePath(u"kept.wav"_s));
        QVERIFY(QFile::link(elsewhere.filePath(u"kept.wav"_s), temp.filePath(u"murmelquill_link.wav"_s)));
        // Another user's recording in a shared folder is not ours to remove.
        const QString foreign = temp.filePath(u"murmelquill_33333333-3333-3333-3333-333333333333.wav"_s);
        create(foreign);
        const bool foreignOwned = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;

        QCOMPARE(AudioRecorder::removeLeftoverRecordings(), 2);
        QStringList left = temp.entryList({u"murmelquill_*"_s, u"notes.wav"_s}, QDir::Files | QDir::System);
        left.sort();
        QStringList expected{u"murmelquill_link.wav"_s, u"murmelquill_settings.txt"_s, u"notes.wav"_s};
        if (foreignOwned)
            expected.prepend(u"murmelquill_33333333-3333-3333-3333-333333333333.wav"_s);
        expected.sort();
        QCOMPARE(left, expected);
        QVERIFY(QFileInfo::exists(elsewhere.filePath(u"kept.wav"_s)));
        QVERIFY(
            logLines().constLast().endsWith(u"[INFO] [AudioRecorder] Removed 2 recording(s) left by an earlier run"_s));

        for (const QString &name : left)
            QFile::remove(temp.filePath(name));
        QCOMPARE(AudioRecorder::removeLeftoverRecordings(), 0);
    }

    void defaultConstructorWithoutBackend()
    {
        AudioRecorder recorder; // no factory installed in this test
        try {
            recorder.startRecording();
            QFAIL("started without a backend");
        } catch (const AudioRecorder::RecordingError &error) {
            QCOMPARE(error.kind(), AudioRecorder::RecordingError::Kind::noInputDevice);
        }
        QCOMPARE(recordingFiles(), QStringList());
    }
};

MQ_TEST_MAIN(TestAudioRecorder)
#include "tst_audiorecorder.moc"
