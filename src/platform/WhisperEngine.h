#pragma once

#include "platform/WhisperDecodingOptions.h"
#include "platform/WhisperTokenizer.h"

#include <QCoroTask>
#include <QStringList>

/// One loaded on-device engine, shared by reference (std::shared_ptr) between the model store
/// and every provider built from it. An engine runs one transcription at a time; further
/// calls wait for the running one. Created on and awaited from the main thread.
class WhisperEngine
{
public:
    virtual ~WhisperEngine() = default;
    /// The engine's tokenizer, or none.
    virtual const WhisperTokenizer *tokenizer() const = 0;
    /// Transcribes the audio file at `audioPath` off the calling thread; the texts of the
    /// results in order. Throws std::exception with a readable description on failure.
    virtual QCoro::Task<QStringList> transcribe(QString audioPath, WhisperDecodingOptions options) = 0;
};
