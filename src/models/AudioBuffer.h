#pragma once

#include <QtGlobal>
#include <cstdint>
#include <vector>

/// One buffer of converted microphone audio: 32-bit float samples, 16,000 Hz, one channel.
/// Handed to consumers on the audio thread; copy what must outlive the call.
struct AudioBuffer
{
    static constexpr int sampleRate = 16000;
    static constexpr int channelCount = 1;

    std::vector<float> samples;

    qsizetype frameLength() const { return qsizetype(samples.size()); }
    double duration() const { return double(samples.size()) / sampleRate; }

    /// Frames needed to hold `inputFrames` frames at `inputRate` once converted to `outputRate`:
    /// frames x outputRate / inputRate, truncated (4,800 frames at 48 kHz make 1,600 at 16 kHz).
    /// 0 for a rate that is not above 0.
    static std::uint32_t convertedCapacity(std::uint64_t inputFrames, double inputRate, double outputRate = sampleRate);

    /// The RMS of the samples in dBFS, floored at -140 (also for no samples).
    static double decibels(const float *samples, qsizetype count);
    /// A level in dBFS as 0...1: -60 dB and below give 0, 0 dB and above give 1.
    static double levelOfDecibels(double decibels);
};
