#include "WavPlayback.h"

#include "RecordedWav.h"
#include "foundation/WavFileWriter.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/fake/FakeMonotonicClock.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <vector>

namespace WavPlayback {

namespace {
constexpr int sampleRate = 16000;
constexpr qsizetype bufferFrames = sampleRate / 10;
} // namespace

bool writeTone(const QString &path, double seconds, float amplitude, double frequency)
{
    const std::vector<float> samples = FakeMeetingAudioCapture::Controls::tone(seconds, amplitude, frequency);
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
