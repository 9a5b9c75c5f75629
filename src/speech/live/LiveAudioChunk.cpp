#include "speech/live/LiveAudioChunk.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace LiveAudioChunk {

std::optional<QByteArray> float32ToInt16PCM(std::span<const float> samples)
{
    if (samples.empty())
        return std::nullopt;
    QByteArray chunk(qsizetype(samples.size() * 2), Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(chunk.data());
    for (const float sample : samples) {
        // NaN would make the integer conversion undefined.
        const float limited = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
        qToLittleEndian(qint16(limited * 32767.0f), out);
        out += 2;
    }
    return chunk;
}

} // namespace LiveAudioChunk
