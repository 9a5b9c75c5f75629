#include "WavPlayback.h"

#include "RecordedWav.h"
#include "foundation/WavFileWriter.h"
#include "platform/fake/FakeMonotonicClock.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace WavPlayback {

namespace {
constexpr int sampleRate = 16000;
constexpr qsizetype bufferFrames = sampleRate / 10;
} // namespace

bool writeTone(const QString &path, double seconds, float amplitude)
{
    std::vector<float> samples(size_t(seconds * sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / sampleRate));
    WavFileWriter writer(sampleRate);
    return writer.open(path) && writer.write(samples.data(), qsizetype(samples.size())) && writer.finish();
}

bool play(FakeAudioCapture::Controls &microphone, FakeMonotonicClock &clock, const QString &path)
{
    const RecordedWav wav = RecordedWav::read(path);
    if (!wav.valid || wav.rate != sampleRate || wav.channels != 1)
        return false;
    for (size_t at = 0; at < wav.samples.size(); at += bufferFrames) {
        const auto end = wav.samples.begin() + qsizetype(std::min(wav.samples.size(), at + size_t(bufferFrames)));
        const std::vector<float> buffer(wav.samples.begin() + qsizetype(at), end);
        clock.advance(std::chrono::nanoseconds(qint64(buffer.size()) * 1'000'000'000 / sampleRate));
        if (!microphone.deliver(buffer))
            return false;
        // The level reaches the main thread as a queued call.
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace WavPlayback
