#pragma once

#include "platform/WhisperEngine.h"

#include <QHash>
#include <optional>

/// A scripted on-device engine: returns the texts it is given and records each call.
class FakeWhisperEngine : public WhisperEngine, public WhisperTokenizer
{
public:
    struct Call
    {
        QString audioPath;
        WhisperDecodingOptions options;
    };

    /// The texts every transcription returns.
    QStringList results;
    /// When set, transcriptions throw std::runtime_error with this text.
    std::optional<QString> failure;
    /// Whether the engine offers a tokenizer.
    bool hasTokenizer = true;
    /// Token ids per prompt text; unknown texts encode to nothing.
    QHash<QString, QList<int>> encodings;
    int specialBegin = 50257;

    QList<Call> calls;

    const WhisperTokenizer *tokenizer() const override { return hasTokenizer ? this : nullptr; }
    QCoro::Task<QStringList> transcribe(QString audioPath, WhisperDecodingOptions options) override;
    QList<int> encode(const QString &text) const override { return encodings.value(text); }
    int specialTokenBegin() const override { return specialBegin; }
};
