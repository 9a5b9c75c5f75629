#include "platform/fake/FakeAudioCapture.h"

#include <thread>

bool FakeAudioCapture::Controls::isRunning() const
{
    std::lock_guard lock(mutex);
    return running;
}

bool FakeAudioCapture::Controls::deliver(const std::vector<float> &samples)
{
    // Held across the call, like a real capture's lock: stop() waits for a delivery in progress.
    std::unique_lock lock(mutex);
    if (!running)
        return false;
    std::thread audioThread([&] { onFrames(samples.data(), qsizetype(samples.size())); });
    audioThread.join();
    return true;
}

bool FakeAudioCapture::Controls::fail(const QString &message)
{
    std::unique_lock lock(mutex);
    if (!running || !onFailure)
        return false;
    auto handler = std::move(onFailure);
    onFailure = nullptr;
    std::thread audioThread([&] { handler(message); });
    audioThread.join();
    return true;
}

FakeAudioCapture::FakeAudioCapture(std::shared_ptr<Controls> controls) : m_controls(std::move(controls)) {}

FakeAudioCapture::~FakeAudioCapture()
{
    stop();
}

void FakeAudioCapture::open()
{
    std::lock_guard lock(m_controls->mutex);
    ++m_controls->opens;
    if (m_controls->openError)
        throw *m_controls->openError;
}

void FakeAudioCapture::start(FramesHandler onFrames, FailureHandler onFailure)
{
    std::lock_guard lock(m_controls->mutex);
    ++m_controls->starts;
    if (m_controls->startError)
        throw *m_controls->startError;
    m_controls->running = true;
    m_controls->onFrames = std::move(onFrames);
    m_controls->onFailure = std::move(onFailure);
}

void FakeAudioCapture::stop()
{
    std::lock_guard lock(m_controls->mutex);
    if (!m_controls->running)
        return;
    ++m_controls->stops;
    m_controls->running = false;
    m_controls->onFrames = nullptr;
    m_controls->onFailure = nullptr;
}
