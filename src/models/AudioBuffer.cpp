#include "models/AudioBuffer.h"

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
