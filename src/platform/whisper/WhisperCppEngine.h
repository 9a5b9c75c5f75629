#pragma once

#include "platform/WhisperEngine.h"
#include "platform/WhisperTokenizer.h"

#include <memory>
#include <vector>

struct whisper_context;
class SerialQueue;

/// A WhisperEngine over one whisper.cpp context on the CPU. Loading and transcription run on
/// the engine's work queue (one thread for all engines), so one context never runs two
/// transcriptions at once and the main thread never blocks on the engine.
class WhisperCppEngine : public WhisperEngine,
                         public WhisperTokenizer,
                         public std::enable_shared_from_this<WhisperCppEngine>
{
public:
    /// Loads a ggml model file; blocking, for the work queue. Throws std::runtime_error.
    static std::shared_ptr<WhisperCppEngine> load(const QString &modelFile);
    /// The queue that loads and transcribes.
    static SerialQueue &workQueue();
    /// Threads per transcription: as many cores as there are, at most 4 (whisper.cpp's own default).
    static int threadCount();
    /// Sends whisper.cpp's and ggml's log lines to our log (info level and above). Idempotent.
    static void routeEngineLog();

    ~WhisperCppEngine() override;

    const WhisperTokenizer *tokenizer() const override { return this; }
    QCoro::Task<QStringList> transcribe(QString audioPath, WhisperDecodingOptions options) override;

    QList<int> encode(const QString &text) const override;
    int specialTokenBegin() const override;

    /// Blocking transcription of 16 kHz mono samples, for the work queue. Throws on failure.
    QStringList transcribeSamples(const std::vector<float> &samples, const WhisperDecodingOptions &options);

private:
    explicit WhisperCppEngine(whisper_context *context);

    whisper_context *m_context;
};
