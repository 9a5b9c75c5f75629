#include "meeting/ClientTurnDetector.h"

#include <algorithm>

std::optional<double> ClientTurnDetector::feed(double decibels, double seconds, double now)
{
    const bool speech = decibels >= m_silenceThresholdDB;
    if (!m_turnStart) {
        if (speech) {
            m_turnStart = std::max(0.0, now - seconds);
            m_length = seconds;
            m_silence = 0;
        }
        return std::nullopt;
    }
    m_length += seconds;
    m_silence = speech ? 0 : m_silence + seconds;
    const double start = *m_turnStart;
    if (m_silence >= pauseSeconds) {
        m_turnStart.reset();
        return start;
    }
    if (m_length >= longestTurnSeconds) {
        // Speech goes on: the next turn begins here.
        m_turnStart = speech ? std::optional(now) : std::nullopt;
        m_length = 0;
        m_silence = 0;
        return start;
    }
    return std::nullopt;
}

void ClientTurnDetector::reset()
{
    m_turnStart.reset();
    m_length = 0;
    m_silence = 0;
}
