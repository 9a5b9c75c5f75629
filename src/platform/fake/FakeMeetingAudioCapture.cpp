#include "platform/fake/FakeMeetingAudioCapture.h"

#include <QCoroTimer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

bool FakeMeetingAudioCapture::Controls::isRunning() const
{
    std::lock_guard lock(mutex);
    return running;
}

bool FakeMeetingAudioCapture::Controls::isPaused() const
{
    std::lock_guard lock(mutex);
    return paused;
}

bool FakeMeetingAudioCapture::Controls::play(const std::vector<float> &samples, qsizetype chunk)
{
    // Held across the calls, like a real capture's lock: stop() waits for a delivery in progress.
    std::unique_lock lock(mutex);
    if (!running)
        return false;
    chunk = std::max<qsizetype>(chunk, 1);
    std::thread captureThread([&] {
        for (qsizetype at = 0; at < qsizetype(samples.size()); at += chunk)
            onFrames(samples.data() + at, std::min<qsizetype>(chunk, qsizetype(samples.size()) - at));
    });
    captureThread.join();
    return true;
}

bool FakeMeetingAudioCapture::Controls::fail(const QString &message)
{
    std::unique_lock lock(mutex);
    if (!running || !onFailure)
        return false;
    auto handler = std::move(onFailure);
    onFailure = nullptr;
    std::thread captureThread([&] { handler(message); });
    captureThread.join();
    return true;
}

std::vector<float> FakeMeetingAudioCapture::Controls::tone(double seconds, float amplitude, double frequency)
{
    std::vector<float> samples(size_t(std::llround(seconds * 16000)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 16000));
    return samples;
}

std::vector<float> FakeMeetingAudioCapture::Controls::silence(double seconds)
{
    return std::vector<float>(size_t(std::llround(seconds * 16000)), 0.0f);
}

FakeMeetingAudioCapture::FakeMeetingAudioCapture(std::shared_ptr<Controls> controls) : m_controls(std::move(controls))
{
}

FakeMeetingAudioCapture::~FakeMeetingAudioCapture()
{
    stop();
}

QCoro::Task<void> FakeMeetingAudioCapture::start(AudioSource source, FramesHandler onFrames, FailureHandler onFailure)
{
    const std::shared_ptr<Controls> controls = m_controls;
    while (controls->holdStarts)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    {
        std::lock_guard lock(m_controls->mutex);
        ++m_controls->starts;
        m_controls->running = true;
        m_controls->paused = false;
        m_controls->onFrames = std::move(onFrames);
        m_controls->onFailure = std::move(onFailure);
        if (m_controls->startError)
            throw *m_controls->startError;
        m_controls->source = std::move(source);
    }
    co_return;
}

void FakeMeetingAudioCapture::setPaused(bool paused)
{
    std::lock_guard lock(m_controls->mutex);
    m_controls->paused = paused && m_controls->running;
}

void FakeMeetingAudioCapture::stop()
{
    std::lock_guard lock(m_controls->mutex);
    if (!m_controls->running)
        return;
    ++m_controls->stops;
    m_controls->running = false;
    m_controls->paused = false;
    m_controls->onFrames = nullptr;
    m_controls->onFailure = nullptr;
}
