#pragma once

#include <QByteArray>
#include <optional>
#include <span>

/// Live audio chunks: the samples of one recorder buffer as signed 16-bit little-endian PCM,
/// no header; rate and channel count are the buffer's (16 kHz mono from the recorders).
namespace LiveAudioChunk {

/// Each sample limited to -1...1, times 32767, truncated toward zero. Nothing for no samples.
/// Free of side effects; any thread.
std::optional<QByteArray> float32ToInt16PCM(std::span<const float> samples);

} // namespace LiveAudioChunk
