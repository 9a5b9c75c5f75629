#include "ToneAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double toneAmplitude(const float *samples, qsizetype count, double frequency, double rate)
{
    if (count <= 0)
        return 0;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0, beforePrevious = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double current = double(samples[i]) + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(count);
}

double toneAmplitude(const std::vector<float> &samples, double frequency, double rate)
{
    return toneAmplitude(samples.data(), qsizetype(samples.size()), frequency, rate);
}

double typicalToneAmplitude(const std::vector<float> &samples, double frequency, qsizetype block, double rate)
{
    std::vector<double> amplitudes;
    for (qsizetype at = 0; at + block <= qsizetype(samples.size()); at += block)
        amplitudes.push_back(toneAmplitude(samples.data() + at, block, frequency, rate));
    if (amplitudes.empty())
        return 0;
    std::nth_element(amplitudes.begin(), amplitudes.begin() + qsizetype(amplitudes.size() / 2), amplitudes.end());
    return amplitudes[amplitudes.size() / 2];
}
