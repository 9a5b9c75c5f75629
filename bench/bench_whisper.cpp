// On-device transcription speed: LocalTranscriptionProvider against whisper.cpp's own
// command-line tool, built from the same source, on the same 10 s recording with the same
// options and thread count. The model has the real "tiny" shapes with random weights (no
// model is downloaded), so the figures measure the engine's work, not recognition quality.
#include "AwaitTask.h"
#include "GgmlModelWriter.h"
#include "ProcessSample.h"
#include "TempHome.h"

#include "foundation/Settings.h"
#include "platform/whisper/WhisperCppEngine.h"
#include "platform/whisper/WhisperCppEngineLayer.h"
#include "speech/LocalTranscriptionProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const char *speech = "The quick brown fox jumps over the lazy dog. Dictation turns speech into text on this "
                     "computer, without sending the recording anywhere. Every word is decoded by the same "
                     "engine, so both programs do the same work.";

bool run(const QString &program, const QStringList &arguments, double *seconds = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program), process.readAll().constData());
        return false;
    }
    if (seconds)
        *seconds = timer.nsecsElapsed() / 1e9;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    TempHome home;
    QCoreApplication app(argc, argv);
    Settings::initialize();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    // MQ_BENCH_DIR keeps the generated model and recording in a folder of your choice.
    QTemporaryDir temporary;
    const QDir dir(qEnvironmentVariableIsSet("MQ_BENCH_DIR") ? qEnvironmentVariable("MQ_BENCH_DIR") : temporary.path());
    const QString folder = dir.filePath(u"openai_whisper-tiny"_s);
    const QString model = folder + u"/ggml-tiny.bin"_s;
    QDir().mkpath(folder);
    GgmlModelSpec spec = GgmlModelSpec::tiny(GgmlModelSpec::Weights::random);
    for (int id = 0; id < 50257; ++id)
        spec.vocabulary.insert(id, (id % 3 == 0 ? " w" : "w") + QByteArray::number(id));
    // Tokens whisper.cpp looks up by text when it suppresses blanks and non-speech.
    spec.vocabulary.insert(220, " ");
    spec.vocabulary.insert(532, " -");
    spec.vocabulary.insert(705, " '");
    // whisper-cli always suppresses a blank first token, the provider does not; with the blank
    // and the end token never likely, both decode exactly the same tokens.
    spec.silentTokens = {220, 50257};
    if (!GgmlModelWriter::write(model, spec)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(model));
        return 1;
    }

    // 10 s of speech at 16 kHz mono, so neither program resamples.
    const QString raw = dir.filePath(u"speech-raw.wav"_s);
    const QString wav = dir.filePath(u"speech.wav"_s);
    if (!run(u"espeak-ng"_s, {u"-w"_s, raw, QString::fromLatin1(speech)}) ||
        !run(u"sox"_s, {raw, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, u"-b"_s, u"16"_s, wav, u"pad"_s, u"0"_s, u"10"_s,
                        u"trim"_s, u"0"_s, u"10"_s}))
        return 1;

    const int threads = WhisperCppEngine::threadCount();
    std::printf("machine: %d cores, %d threads per transcription; model %.1f MB (tiny shapes, random weights); "
                "audio 10.0 s; %d runs each\n",
                QThread::idealThreadCount(), threads, QFileInfo(model).size() / 1e6, runs);

    QList<double> ours, oursLoad, theirs, ratios;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        WhisperCppEngineLayer layer;
        std::shared_ptr<WhisperEngine> engine = awaitTask(layer.createEngine(folder), 600000);
        const double load = timer.nsecsElapsed() / 1e9;
        LocalTranscriptionProvider provider(engine);
        QString text;
        try {
            text = awaitTask(provider.transcribe(wav, u"en"_s, std::nullopt), 600000);
        } catch (const std::exception &error) {
            text = QString::fromUtf8(error.what()); // random weights may decode to nothing
        }
        ours.append(timer.nsecsElapsed() / 1e9);
        oursLoad.append(load);

        // The same options: greedy with 5 candidates on fallback, CPU, language given.
        double cli = 0;
        if (!run(QStringLiteral(MQ_WHISPER_CLI),
                 {u"-m"_s, model, u"-f"_s, wav, u"-l"_s, u"en"_s, u"-t"_s, QString::number(threads), u"-bs"_s, u"1"_s,
                  u"-bo"_s, u"5"_s, u"-ng"_s, u"-np"_s},
                 &cli))
            return 1;
        theirs.append(cli);
        // Each run against the whisper-cli run right after it: both see about the same load.
        ratios.append(ours.last() / cli);
        std::printf("run %d: provider %.3f s (load %.3f s), whisper-cli %.3f s, ratio %.3f; text %d chars\n", i + 1,
                    ours.last(), load, cli, ratios.last(), int(text.size()));
        std::fflush(stdout);
    }
    std::printf("median: provider load+transcribe %.3f s (load %.3f s), whisper-cli process %.3f s\n", median(ours),
                median(oursLoad), median(theirs));
    std::printf("median of the %d paired ratios provider / whisper-cli: %.3f (min %.3f, max %.3f; target <= 1.05)\n",
                runs, median(ratios), *std::min_element(ratios.cbegin(), ratios.cend()),
                *std::max_element(ratios.cbegin(), ratios.cend()));
    return 0;
}
