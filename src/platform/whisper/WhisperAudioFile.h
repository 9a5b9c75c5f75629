#pragma once

#include <QString>
#include <vector>

/// Reads a WAV file (PCM 8/16/24/32-bit integer or 32-bit float, any channel count and rate)
/// as 16 kHz mono float samples, the input the engine takes. Throws std::runtime_error with a
/// readable description when the file cannot be read or is not such a WAV file.
namespace WhisperAudioFile {
std::vector<float> read16kMono(const QString &path);
}
