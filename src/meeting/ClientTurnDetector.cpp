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
    if (count <= 0)
        return std::nullopt;
    if (!m_pendingSince)
        m_pendingSince = std::max(0.0, now - double(count) / AudioBuffer::sampleRate);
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
    ++m_sinceEnd;
    if (!m_turnStart) {
        if (m_speech.speaking()) {
            // The turn begins where the speech that opened it did, within what is still to end.
            m_turnStart =
                std::max(m_pendingSince.value_or(0.0), end - double(m_speech.run()) * SpeechActivity::windowSeconds);
            m_silence = 0;
        }
    } else {
        m_silence = m_speech.loud() ? 0 : m_silence + 1;
        if (m_silence >= windows(pauseSeconds)) {
            const double start = *m_turnStart;
            m_turnStart.reset();
            endAt(end);
            return start;
        }
    }
    if (m_sinceEnd < windows(longestTurnSeconds))
        return std::nullopt;
    const double start = m_turnStart.value_or(m_pendingSince.value_or(end));
    // Speech goes on: the next turn begins here.
    m_turnStart = m_turnStart && m_speech.loud() ? std::optional(end) : std::nullopt;
    endAt(end);
    return start;
}

void ClientTurnDetector::endAt(double end)
{
    m_pendingSince = end;
    m_sinceEnd = 0;
    m_silence = 0;
}

void ClientTurnDetector::reset()
{
    m_speech = {};
    m_turnStart.reset();
    m_pendingSince.reset();
    m_sinceEnd = 0;
    m_silence = 0;
}
