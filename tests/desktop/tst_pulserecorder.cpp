#include "PrivateSoundServer.h"
#include "RecordedWav.h"
#include "TestMain.h"

#include "dictation/AudioRecorder.h"
#include "foundation/FileLogger.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseContext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

/// espeak-ng speech preceded by 100 ms of silence, a 4 ms click at 0.95 full scale and
/// 400 ms of silence, as 16-bit PCM at espeak's own rate. Returns the speech's length in seconds.
double writeSpeechWithClick(const QString &path)
{
    const QString speech = path + u".speech.wav"_s;
    if (QProcess::execute(u"espeak-ng"_s, {u"-w"_s, speech, u"Hello, this is a dictation test."_s}) != 0)
        return 0;
    QFile in(speech);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = in.readAll();
    // Walk the chunks: espeak's header is plain, but do not rely on it.
    quint32 rate = 0;
    QByteArray pcm;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (id == "fmt ")
            rate = qFromLittleEndian<quint32>(bytes.constData() + at + 12);
        if (id == "data") {
            pcm = bytes.mid(at + 8, qMin<qsizetype>(size, bytes.size() - at - 8));
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (rate == 0 || pcm.isEmpty())
        return 0;
    QByteArray body(qsizetype(rate / 10) * 2, '\0');
    for (quint32 i = 0; i < rate * 4 / 1000; ++i) {
        char sample[2];
        qToLittleEndian<qint16>(31128, sample);
        body.append(sample, 2);
    }
    body.append(QByteArray(qsizetype(rate * 4 / 10) * 2, '\0'));
    body.append(pcm);

    QByteArray out;
    const auto put32 = [&](quint32 v) {
        char raw[4];
        qToLittleEndian(v, raw);
        out.append(raw, 4);
    };
    const auto put16 = [&](quint16 v) {
        char raw[2];
        qToLittleEndian(v, raw);
        out.append(raw, 2);
    };
    out.append("RIFF");
    put32(36 + quint32(body.size()));
    out.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.append("data");
    put32(quint32(body.size()));
    out.append(body);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return 0;
    return double(pcm.size() / 2) / rate;
}

/// A context on `address` (empty: the desktop's server) that has had its first answer.
std::shared_ptr<PulseContext> settledContext(const QByteArray &address = {})
{
    auto pulse = std::make_shared<PulseContext>(address);
    pulse->start();
    // Checked by the callers: the state it settled on is part of what they test.
    (void)QTest::qWaitFor([&] { return pulse->snapshot().state != PulseContext::State::connecting; }, 10000);
    return pulse;
}

QStringList recordingFiles()
{
    return QDir(QDir::tempPath()).entryList({u"murmelquill_*.wav"_s}, QDir::Files);
}

} // namespace

class TestPulseRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "needs the headless desktop"); }

    void recordsTheMicrophone()
    {
        const QString clip = QDir(QDir::tempPath()).filePath(u"clip.wav"_s);
        const double speechSeconds = writeSpeechWithClick(clip);
        QVERIFY(speechSeconds > 0.5);

        const auto pulse = settledContext();
        QCOMPARE(pulse->snapshot().state, PulseContext::State::ready);
        AudioRecorder recorder(std::make_unique<PulseAudioCapture>(pulse));
        std::atomic<qint64> framesHandedOn = 0;
        std::atomic<bool> onMainThread = false;
        QThread *mainThread = QThread::currentThread();
        recorder.setOnAudioBuffer([&](const AudioBuffer &buffer) {
            framesHandedOn += buffer.frameLength();
            if (QThread::currentThread() == mainThread)
                onMainThread = true;
        });
        double loudest = 0;
        connect(&recorder, &AudioRecorder::averagePowerChanged, this,
                [&](double power) { loudest = std::max(loudest, power); });

        const QString path = recorder.startRecording();
        QProcess player;
        player.start(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, clip});
        QVERIFY(player.waitForFinished(30000));
        QCOMPARE(player.exitCode(), 0);
        QTest::qWait(300);
        const AudioRecorder::StopResult result = recorder.stopRecording();
        QCOMPARE(result.url, std::optional<QString>(path));

        const RecordedWav wav = RecordedWav::read(path);
        QVERIFY2(wav.valid, qPrintable(wav.problem));
        QCOMPARE(wav.rate, 16000u);
        qInfo("recorded %.2f s in %.2f s of recording, %lld frames handed on", wav.seconds(), result.duration,
              qlonglong(framesHandedOn.load()));
        QCOMPARE(qint64(wav.samples.size()), framesHandedOn.load());
        QVERIFY(!onMainThread);
        // Real time, give or take the stream's start and its last fragment.
        QVERIFY2(wav.seconds() > result.duration - 0.5 && wav.seconds() < result.duration + 0.2,
                 qPrintable(QString::number(wav.seconds())));
        QVERIFY(wav.seconds() > speechSeconds + 0.5);
        QVERIFY2(wav.rms() > 0.01, qPrintable(QString::number(wav.rms())));
        QVERIFY(loudest > 0.3);
        QCOMPARE(recorder.averagePower(), 0.0);

        // The click is the first loud sound, close to the start, followed by the quiet gap.
        const auto click =
            std::find_if(wav.samples.begin(), wav.samples.end(), [](float s) { return std::abs(s) > 0.5f; });
        QVERIFY(click != wav.samples.end());
        const double clickAt = double(click - wav.samples.begin()) / 16000;
        qInfo("click at %.3f s (0.100 s into the clip)", clickAt);
        QVERIFY2(clickAt < 1.0, qPrintable(QString::number(clickAt)));
        const std::vector<float> gap(click + 16000 * 5 / 100, click + 16000 * 35 / 100);
        QVERIFY2(RecordedWav::rms(gap) < 0.01, qPrintable(QString::number(RecordedWav::rms(gap))));
        QFile::remove(path);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("server"); // "none", or a private server's setup
        QTest::newRow("no sound server") << u"none"_s;
        QTest::newRow("no input source") << u"empty"_s;
        QTest::newRow("the default source is a monitor") << u"monitor"_s;
    }

    void startFailures()
    {
        QFETCH(QString, server);
        QByteArray address;
        const auto running = PrivateSoundServer::startNamed(server, &address);
        QVERIFY(running || server == u"none"_s);
        const auto pulse = settledContext(address);
        QCOMPARE(pulse->snapshot().state,
                 server == u"none"_s ? PulseContext::State::unreachable : PulseContext::State::ready);
        AudioRecorder recorder(std::make_unique<PulseAudioCapture>(pulse));
        try {
            recorder.startRecording();
            QFAIL("recording started");
        } catch (const AudioRecorder::RecordingError &error) {
            QCOMPARE(error.kind(), AudioRecorder::RecordingError::Kind::noInputDevice);
            QCOMPARE(error.errorDescription(),
                     u"No audio input device available — check the sound server's input source"_s);
        }
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recordingFiles(), QStringList());
    }

    void microphoneLost_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sound server stops") << u"kill"_s;
        QTest::newRow("source removed") << u"unload"_s;
    }

    void microphoneLost()
    {
        QFETCH(QString, how);
        PrivateSoundServer server(PrivateSoundServer::Setup::microphone);
        QVERIFY(server.pactl({u"info"_s}));
        const auto pulse = settledContext(server.address());
        AudioRecorder recorder(std::make_unique<PulseAudioCapture>(pulse));
        QSignalSpy failed(&recorder, &AudioRecorder::recordingFailed);
        std::atomic<qint64> frames = 0;
        recorder.setOnAudioBuffer([&](const AudioBuffer &buffer) { frames += buffer.frameLength(); });
        const QString path = recorder.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(frames > 1600, 10000);

        if (how == u"kill"_s)
            server.kill();
        else
            QVERIFY(server.pactl({u"unload-module"_s, u"module-remap-source"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        qInfo("%s", qPrintable(failed[0][0].toString()));
        QVERIFY(!failed[0][0].toString().isEmpty());
        QVERIFY(FileLogger::shared().readLog().contains(u"[ERROR] [AudioRecorder] Recording interrupted — "_s));

        // The file is complete as soon as the error is out, and stays so through the stop.
        const RecordedWav early = RecordedWav::read(path);
        QVERIFY2(early.valid, qPrintable(early.problem));
        QCOMPARE(early.rate, 16000u);
        QCOMPARE(qint64(early.samples.size()), frames.load());
        QVERIFY(recorder.isRecording());
        const auto result = recorder.stopRecording();
        QCOMPARE(result.url, std::optional<QString>(path));
        const RecordedWav wav = RecordedWav::read(path);
        QVERIFY2(wav.valid, qPrintable(wav.problem));
        QCOMPARE(wav.rate, 16000u);
        QCOMPARE(wav.samples.size(), early.samples.size());
        QFile::remove(path);
    }
};

MQ_TEST_MAIN(TestPulseRecorder)
#include "tst_pulserecorder.moc"
