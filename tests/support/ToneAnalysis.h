#pragma once

#include <QtGlobal>
#include <vector>

/// How strongly one frequency sounds in a stretch of samples (Goertzel), as a sine's peak: a
/// sine of amplitude 0.5 at that frequency reads about 0.5, other sounds about 0.
double toneAmplitude(const float *samples, qsizetype count, double frequency, double rate = 16000);
double toneAmplitude(const std::vector<float> &samples, double frequency, double rate = 16000);

/// The same for the typical block of `block` frames (the median over the blocks), so that a few
/// gaps (a player that runs dry for a moment) leave the reading as it is. Frequencies that are
/// whole multiples of rate / block (50 Hz for 320 frames at 16 kHz) do not leak into each other.
double typicalToneAmplitude(const std::vector<float> &samples, double frequency, qsizetype block = 320,
                            double rate = 16000);
