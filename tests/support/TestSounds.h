#pragma once

#include <QString>
#include <random>
#include <vector>

/// Sounds at known levels for judging what counts as speech: spoken phrases (espeak-ng and sox)
/// and the noises a microphone hears when nobody speaks. 16 kHz mono float samples; levels are
/// RMS in dBFS.
namespace TestSounds {

using Samples = std::vector<float>;

double rms(const Samples &samples);
double decibels(double rms);
/// Scales the samples so that their RMS is `levelDb`.
void scaleTo(Samples &samples, double levelDb);

/// The phrase in an espeak-ng voice, from its first to its last sound (within 40 dB of its
/// loudest 20 ms), at `levelDb`; nothing when espeak-ng or sox failed. `folder` takes the files
/// on the way.
Samples spoken(const QString &folder, const QString &voice, const QString &text, double levelDb);

/// Steady noise: "white", "pink", "brown" (a rumble) or "hum" (50 Hz mains with harmonics).
Samples noise(const QString &colour, double seconds, double levelDb, std::mt19937 &random);

/// `inner` in the middle of `seconds` of pink noise at `roomDb`, the room going on beneath it.
Samples inRoom(const Samples &inner, double seconds, double roomDb, std::mt19937 &random);

/// A 32-bit float WAV of the samples (replacing the file), as paplay plays it into a microphone.
bool write(const QString &path, const Samples &samples);

} // namespace TestSounds
