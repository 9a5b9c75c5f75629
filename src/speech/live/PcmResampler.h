#pragma once

#include <QByteArray>
#include <array>
#include <vector>

/// Streaming 16 kHz → 24 kHz conversion of mono signed 16-bit little-endian PCM: up by 3, a
/// windowed-sinc low-pass below the input's 8 kHz Nyquist (which removes the images the
/// upsampling makes), down by 2, done as one polyphase filter. The filter keeps the end of each
/// chunk, so consecutive chunks join without a seam; the output lags the input by 1.5 ms.
class PcmResampler
{
public:
    static constexpr int inputRate = 16000;
    static constexpr int outputRate = 24000;

    PcmResampler();

    /// The converted samples of `chunk` (3 for every 2 in, on average). A trailing odd byte is
    /// ignored.
    QByteArray process(const QByteArray &chunk);
    /// Forgets the earlier chunks, as for a new stream.
    void reset();

private:
    static constexpr int up = 3;
    static constexpr int down = 2;
    static constexpr int tapsPerPhase = 48;
    using Phase = std::array<float, tapsPerPhase>;

    /// The filter split into its `up` phases, each in reverse order, so that one output is a
    /// plain dot product with the input window ending at the current sample.
    static const std::array<Phase, up> &phases();

    std::vector<float> m_window; ///< the last tapsPerPhase - 1 inputs, then the chunk being converted
    int m_offset = 0;            ///< the next output's position in the upsampled stream, from the current input
};
