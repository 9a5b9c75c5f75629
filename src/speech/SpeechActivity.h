#pragma once

#include <QtGlobal>

#include <functional>

/// What counts as speech, for the dictation, the wizard's test recording and the turns of a live
/// meeting alike: the level of 16 kHz audio in windows of 20 ms, speech once it stays above the
/// threshold for long enough without a break. Silence, a room's steady noise and key clicks are
/// not. Fed on one thread at a time (the dictation's on the audio thread while recording, read
/// after the capture has stopped).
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
    static constexpr double windowSeconds = 0.02;
    /// Windows in a row above the threshold that make speech: 80 ms, a vowel. A key click fills
    /// one or two.
    static constexpr qsizetype minimumWindows = 4;

    /// Takes `count` samples. `onWindow`, when given, runs after each window they complete, with
    /// the number of those samples that come after that window's end; the state below is then
    /// that window's.
    void add(const float *samples, qsizetype count, const std::function<void(qsizetype after)> &onWindow = {});

    /// Speech was heard somewhere in what was added.
    bool heard() const { return m_longestRun >= minimumWindows; }
    /// The latest whole window stood above the threshold.
    bool loud() const { return m_run > 0; }
    /// Speech goes on now: the latest windows stood above the threshold for at least the minimum.
    bool speaking() const { return m_run >= minimumWindows; }
    /// The windows in a row above the threshold up to the latest one.
    qsizetype run() const { return m_run; }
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
