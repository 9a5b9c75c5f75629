#include "meeting/ClientTurnDetector.h"

#include "models/AudioBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

qsizetype windows(double seconds)
{
    return qsizetype(std::lround(seconds / SpeechActivity::windowSeconds));
}

} // namespace

std::optional<double> ClientTurnDetector::feed(const float *samples, qsizetype count, double now)
{
    std::optional<double> ended;
    m_speech.add(samples, count, [&](qsizetype after) {
        const std::optional<double> start = window(now - double(after) / AudioBuffer::sampleRate);
        // A buffer longer than a pause may end two; the second rides with the first.
        if (start && !ended)
            ended = start;
    });
    return ended;
}

std::optional<double> ClientTurnDetector::window(double end)
{
    if (!m_turnStart) {
        if (m_speech.speaking()) {
            // The turn begins where the speech that opened it did.
            m_turnStart = std::max(0.0, end - double(m_speech.run()) * SpeechActivity::windowSeconds);
            m_length = m_speech.run();
            m_silence = 0;
        }
        return std::nullopt;
    }
    ++m_length;
    m_silence = m_speech.loud() ? 0 : m_silence + 1;
    const double start = *m_turnStart;
    if (m_silence >= windows(pauseSeconds)) {
        m_turnStart.reset();
        return start;
    }
    if (m_length >= windows(longestTurnSeconds)) {
        // Speech goes on: the next turn begins here.
        m_turnStart = m_speech.loud() ? std::optional(end) : std::nullopt;
        m_length = 0;
        m_silence = 0;
        return start;
    }
    return std::nullopt;
}

void ClientTurnDetector::reset()
{
    m_speech = {};
    m_turnStart.reset();
    m_length = 0;
    m_silence = 0;
}
