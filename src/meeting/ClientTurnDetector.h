#pragma once

#include "speech/SpeechActivity.h"

#include <QtGlobal>
#include <optional>

/// Where a live meeting's utterances end when the live service leaves that to the client. A turn
/// opens where speech begins (SpeechActivity: the rule the dictation hears speech by) and ends at
/// a pause in it (no window above the threshold for pauseSeconds) or, without a pause, after
/// longestTurnSeconds. Fed with each captured buffer of 16 kHz mono audio; the turns' starts are
/// the meeting's recorded seconds. Plain value; main thread.
class ClientTurnDetector
{
public:
    static constexpr double pauseSeconds = 0.6;
    static constexpr double longestTurnSeconds = 15;

    /// One buffer, which ends at `now`. When it ends a turn: that turn's start.
    std::optional<double> feed(const float *samples, qsizetype count, double now);
    /// The start of the turn in progress (speech was heard since the last turn ended), if any.
    std::optional<double> openSince() const { return m_turnStart; }
    /// Forgets the turn in progress.
    void reset();

private:
    /// One window of the speech rule, which ended at `end`; the start of a turn it ends.
    std::optional<double> window(double end);

    SpeechActivity m_speech;
    std::optional<double> m_turnStart;
    /// Windows in the turn in progress, and at its end without speech.
    qsizetype m_length = 0;
    qsizetype m_silence = 0;
};
