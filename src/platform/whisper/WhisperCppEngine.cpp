#include "platform/whisper/WhisperCppEngine.h"

#include "foundation/BackgroundWork.h"
#include "foundation/FileLogger.h"
#include "foundation/SerialQueue.h"
#include "platform/whisper/WhisperAudioFile.h"

#include <whisper.h>

#include <QByteArray>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// ggml writes a line in pieces (level CONT continues the previous one); collect per thread.
thread_local QByteArray pendingLine;
thread_local ggml_log_level pendingLevel = GGML_LOG_LEVEL_INFO;

void flushLine()
{
    QByteArray line = pendingLine.trimmed();
    pendingLine.clear();
    if (line.isEmpty())
        return;
    const QString message = u"[whisper] "_s + QString::fromUtf8(line);
    if (pendingLevel == GGML_LOG_LEVEL_ERROR)
        Log::error(message);
    else if (pendingLevel != GGML_LOG_LEVEL_DEBUG)
        Log::info(message);
}

void engineLog(ggml_log_level level, const char *text, void *)
{
    if (level != GGML_LOG_LEVEL_CONT) {
        if (!pendingLine.isEmpty())
            flushLine();
        pendingLevel = level;
    }
    pendingLine += text;
    qsizetype newline;
    while ((newline = pendingLine.indexOf('\n')) >= 0) {
        const QByteArray rest = pendingLine.mid(newline + 1);
        pendingLine.truncate(newline);
        flushLine();
        pendingLine = rest;
    }
}

} // namespace

void WhisperCppEngine::routeEngineLog()
{
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(engineLog, nullptr); });
}

SerialQueue &WhisperCppEngine::workQueue()
{
    static SerialQueue queue("whisper");
    return queue;
}

int WhisperCppEngine::threadCount()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

std::shared_ptr<WhisperCppEngine> WhisperCppEngine::load(const QString &modelFile)
{
    routeEngineLog();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context *context = whisper_init_from_file_with_params(modelFile.toUtf8().constData(), params);
    if (!context)
        throw std::runtime_error(
            (u"The model file %1 could not be loaded (it is damaged or not a Whisper model)"_s.arg(modelFile))
                .toStdString());
    return std::shared_ptr<WhisperCppEngine>(new WhisperCppEngine(context));
}

WhisperCppEngine::WhisperCppEngine(whisper_context *context) : m_context(context) {}

WhisperCppEngine::~WhisperCppEngine()
{
    whisper_free(m_context);
}

QList<int> WhisperCppEngine::encode(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    std::vector<whisper_token> tokens(size_t(utf8.size()) + 8);
    int count = whisper_tokenize(m_context, utf8.constData(), tokens.data(), int(tokens.size()));
    if (count < 0) {
        tokens.resize(size_t(-count));
        count = whisper_tokenize(m_context, utf8.constData(), tokens.data(), int(tokens.size()));
    }
    QList<int> result;
    for (int i = 0; i < count; ++i)
        result.append(tokens[size_t(i)]);
    return result;
}

int WhisperCppEngine::specialTokenBegin() const
{
    return whisper_token_eot(m_context);
}

QCoro::Task<QStringList> WhisperCppEngine::transcribe(QString audioPath, WhisperDecodingOptions options)
{
    // Named locals, not temporaries, inside co_await: g++ 12 destroys some temporaries twice.
    std::function<QStringList()> run = [self = shared_from_this(), audioPath, options] {
        return self->transcribeSamples(WhisperAudioFile::read16kMono(audioPath), options);
    };
    BackgroundWork<QStringList> work(workQueue(), std::move(run));
    QStringList texts = co_await work;
    co_return texts;
}

QStringList WhisperCppEngine::transcribeSamples(const std::vector<float> &samples,
                                                const WhisperDecodingOptions &options)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = threadCount();
    params.translate = options.translate;
    params.print_progress = options.verbose;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false; // segment texts without special tokens
    // whisper.cpp defaults to English: detection has to be asked for by name.
    const QByteArray language =
        options.language && !options.language->isEmpty() ? options.language->toLower().toUtf8() : QByteArray("auto");
    params.language = language.constData();
    params.detect_language = false; // true would only detect and stop
    params.temperature = float(options.temperature);
    params.temperature_inc = options.temperatureFallbackCount > 0 ? float(options.temperatureIncrementOnFallback) : 0;
    params.greedy.best_of = options.topK;
    params.no_timestamps = options.withoutTimestamps;
    params.token_timestamps = options.wordTimestamps;
    params.suppress_blank = options.suppressBlank;
    params.entropy_thold = float(options.compressionRatioThreshold);
    params.logprob_thold = float(options.logProbThreshold);
    params.no_speech_thold = float(options.noSpeechThreshold);
    std::vector<whisper_token> prompt(options.promptTokens.cbegin(), options.promptTokens.cend());
    if (!prompt.empty()) {
        params.prompt_tokens = prompt.data();
        params.prompt_n_tokens = int(prompt.size());
    }

    const int status = whisper_full(m_context, params, samples.data(), int(samples.size()));
    if (status != 0)
        throw std::runtime_error((u"The on-device engine failed to transcribe (code %1)"_s.arg(status)).toStdString());
    QStringList texts;
    const int segments = whisper_full_n_segments(m_context);
    for (int i = 0; i < segments; ++i)
        texts.append(QString::fromUtf8(whisper_full_get_segment_text(m_context, i)));
    return texts;
}
