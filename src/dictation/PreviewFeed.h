#pragma once

#include "models/AudioBuffer.h"

#include <mutex>
#include <vector>

class StreamingTranscriber;

/// Carries the recorder's buffers to the streaming preview, holding them back until the
/// preview has started: a hold that turns out to be a shortcut opens no live connection, and a
/// preview that starts a moment after the key still hears the first words. `feed` runs on the
/// audio thread, `open` on the main thread; the transcriber outlives every call.
class PreviewFeed
{
public:
    explicit PreviewFeed(StreamingTranscriber *transcriber);

    /// Audio thread: one converted buffer, held or handed on.
    void feed(const AudioBuffer &buffer);
    /// Main thread, once the preview has started: hands on what was held, in order, and from
    /// then on every buffer at once.
    void open();

private:
    StreamingTranscriber *m_transcriber;
    std::mutex m_mutex;
    bool m_open = false;
    std::vector<std::vector<float>> m_held;
};
