#pragma once

#include <QtGlobal>

/// Whether a recording holds speech, judged by its level in windows of 20 ms: speech is heard
/// once the level stays above the speech threshold for long enough without a break. Silence, a
/// room's steady noise and key clicks do not. Fed on the audio thread while recording; read after
/// the capture has stopped.
class SpeechActivity
{
public:
    /// A window this loud (RMS, dBFS) may be speech. From the figures of bench_speechlevel: a quiet
    /// talker's phrases (-35 dBFS) stand above it for a quarter second and more, phrases as quiet
    /// as -45 dBFS still for the minimum below, while steady noise (hiss, hum, a fan's rumble) up to
    /// -50 dBFS never does.
    static constexpr double thresholdDecibels = -45;
    /// 20 ms at 16 kHz.
    static constexpr qsizetype windowFrames = 320;
    /// Windows in a row above the threshold that make speech: 80 ms, a vowel. A key click fills
    /// one or two.
    static constexpr qsizetype minimumWindows = 4;

    void add(const float *samples, qsizetype count);

    bool heard() const { return m_longestRun >= minimumWindows; }
    /// The longest stretch above the threshold, in seconds.
    double longestSeconds() const;
    /// The loudest whole window in dBFS; -140 when there was none.
    double loudestDecibels() const { return m_loudest; }

private:
    double m_sum = 0;
    qsizetype m_inWindow = 0;
    qsizetype m_run = 0;
    qsizetype m_longestRun = 0;
    double m_loudest = -140;
};
