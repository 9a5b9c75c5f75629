#pragma once

#include <QtGlobal>
#include <functional>
#include <map>
#include <vector>

/// Mixes the frames of several streams of the same rate into one and hands the mix on in
/// chunks of at least `minimumChunk` frames. The mix waits for the slowest input, but not for
/// one that has fallen more than `maximumLag` frames behind the furthest (a stream with
/// nothing to play): what such an input brings later is mixed in from where the output
/// stands. With one input it passes the frames through, chunked. One thread at a time.
class FrameMixer
{
public:
    using Output = std::function<void(const float *samples, qsizetype frames)>;

    FrameMixer(qsizetype minimumChunk, qsizetype maximumLag, Output output);

    /// An input counts from now on; pushing to an unknown input adds it.
    void addInput(quint32 input);
    /// Its frames so far stay in the mix; the others no longer wait for it.
    void removeInput(quint32 input);
    void push(quint32 input, const float *samples, qsizetype count);
    /// Drops what has not been handed on yet; the inputs stay.
    void discardPending();
    bool hasInput(quint32 input) const { return m_ends.count(input) != 0; }

private:
    void flush();

    qsizetype m_minimumChunk;
    qsizetype m_maximumLag;
    Output m_output;
    std::vector<float> m_pending; ///< the mix from frame m_base on
    qint64 m_base = 0;
    std::map<quint32, qint64> m_ends; ///< where each input's next frame goes
};
