#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

/// Writes Whisper model files in the ggml format the real loader reads: the header, the mel
/// filters, a chosen vocabulary and, if asked, every tensor with the shapes the loader expects.
/// Test fixtures and benchmarks generate their models with it; no model file is committed.
struct GgmlModelSpec
{
    enum class Weights {
        none,  ///< no tensors at all (the loader accepts this as an empty model)
        zeros, ///< every tensor present and zero: decoding runs and is deterministic
        random ///< small random values, layer-norm gains 1: the real cost of a model
    };

    qint32 nVocab = 51865; ///< 51865 and more: multilingual
    qint32 nAudioCtx = 1500;
    qint32 nAudioState = 64;
    qint32 nAudioHead = 2;
    qint32 nAudioLayer = 4;
    qint32 nTextCtx = 448;
    qint32 nTextState = 64;
    qint32 nTextHead = 2;
    qint32 nTextLayer = 4;
    qint32 nMels = 80;
    qint32 ftype = 1; ///< 1: 16-bit weights
    Weights weights = Weights::none;
    quint32 seed = 1;
    /// Token texts by id. Gaps up to the highest id are filled with "<|id|>"; ids beyond
    /// the written ones get the loader's own names.
    QMap<int, QByteArray> vocabulary;
    /// Token ids whose embedding row stays zero with random weights: their logit is 0 while
    /// the best of the others is above it, so they are never picked.
    QList<int> silentTokens;

    /// A small model (64-wide, 4 layers) that loads and decodes in well under a second.
    static GgmlModelSpec small(Weights weights);
    /// The shapes of the real multilingual "tiny" model (about 75 MB at 16 bits).
    static GgmlModelSpec tiny(Weights weights);
};

namespace GgmlModelWriter {
/// Writes the model to `path`; false when the file cannot be written.
bool write(const QString &path, const GgmlModelSpec &spec);
/// The model file's bytes.
QByteArray bytes(const GgmlModelSpec &spec);
} // namespace GgmlModelWriter
