#pragma once

#include <QList>
#include <QString>

/// The tokenizer of a loaded on-device engine. Safe to call while the engine transcribes.
class WhisperTokenizer
{
public:
    virtual ~WhisperTokenizer() = default;
    /// The token ids of `text`, in order.
    virtual QList<int> encode(const QString &text) const = 0;
    /// The first id of the special tokens: ids at or above it are special, ids below are text.
    virtual int specialTokenBegin() const = 0;
};
