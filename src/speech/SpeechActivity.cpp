#include "speech/SpeechActivity.h"

#include "models/AudioBuffer.h"

#include <algorithm>
#include <cmath>

void SpeechActivity::add(const float *samples, qsizetype count, const std::function<void(qsizetype after)> &onWindow)
{
    for (qsizetype i = 0; i < count; ++i) {
        m_sum += double(samples[i]) * double(samples[i]);
        if (++m_inWindow < windowFrames)
            continue;
        const double decibels = 20 * std::log10(std::max(std::sqrt(m_sum / double(windowFrames)), 1e-7));
        m_loudest = std::max(m_loudest, decibels);
        m_run = decibels > thresholdDecibels ? m_run + 1 : 0;
        m_longestRun = std::max(m_longestRun, m_run);
        m_sum = 0;
        m_inWindow = 0;
        if (onWindow)
            onWindow(count - i - 1);
    }
}

double SpeechActivity::longestSeconds() const
{
    return double(m_longestRun * windowFrames) / AudioBuffer::sampleRate;
}
