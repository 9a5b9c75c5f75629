#include "models/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::uint32_t AudioBuffer::convertedCapacity(std::uint64_t inputFrames, double inputRate, double outputRate)
{
    if (!(inputRate > 0) || !(outputRate > 0))
        return 0;
    const double frames = double(inputFrames) * outputRate / inputRate;
    if (frames >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(frames);
}

double AudioBuffer::decibels(const float *samples, qsizetype count)
{
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    const double rms = count > 0 ? std::sqrt(sum / double(count)) : 0;
    return 20 * std::log10(std::max(rms, 1e-7));
}

double AudioBuffer::levelOfDecibels(double decibels)
{
    return std::max(0.0, std::min(1.0, (decibels + 60) / 60));
}
