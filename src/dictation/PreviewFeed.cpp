#include "dictation/PreviewFeed.h"

#include "speech/StreamingTranscriber.h"

PreviewFeed::PreviewFeed(StreamingTranscriber *transcriber) : m_transcriber(transcriber) {}

void PreviewFeed::feed(const AudioBuffer &buffer)
{
    const std::lock_guard lock(m_mutex);
    if (m_open)
        m_transcriber->feedAudioBuffer(buffer.samples);
    else
        m_held.push_back(buffer.samples);
}

void PreviewFeed::open()
{
    // Under the lock, so that a buffer arriving meanwhile queues behind the held ones.
    const std::lock_guard lock(m_mutex);
    for (const std::vector<float> &samples : m_held)
        m_transcriber->feedAudioBuffer(samples);
    m_held.clear();
    m_open = true;
}
