#pragma once

#include "speech/SpeechActivity.h"

#include <QtGlobal>
#include <optional>

/// Where a live meeting's utterances end when the live service leaves that to the client. A turn
/// opens where speech begins (SpeechActivity: the rule the dictation hears speech by) and ends at
/// a pause in it (no window above the threshold for pauseSeconds). Whatever was fed since the last
/// end, speech heard or not, is ended once it is longestTurnSeconds long: speech too quiet for the
/// rule still reaches the service's text, and the service never holds more than that span. Fed
/// with each captured buffer of 16 kHz mono audio; the starts are the meeting's recorded seconds.
/// Plain value; main thread.
class ClientTurnDetector
{
public:
    static constexpr double pauseSeconds = 0.6;
    static constexpr double longestTurnSeconds = 15;

    /// One buffer, which ends at `now`. When it ends something: where that began (the turn's
    /// start, or where the audio without one began).
    std::optional<double> feed(const float *samples, qsizetype count, double now);
    /// The start of the turn in progress (speech was heard since the last end), if any.
    std::optional<double> openSince() const { return m_turnStart; }
    /// Where the audio fed since the last end begins; none when nothing was fed since.
    std::optional<double> pendingSince() const { return m_pendingSince; }
    /// Forgets the turn in progress and the audio fed.
    void reset();

private:
    /// One window of the speech rule, which ended at `end`; the start of what it ends.
    std::optional<double> window(double end);
    /// What was fed so far ended at `end`: the next audio begins there.
    void endAt(double end);

    SpeechActivity m_speech;
    std::optional<double> m_turnStart;
    std::optional<double> m_pendingSince;
    /// Windows since the last end, and at the end of the turn in progress without speech.
    qsizetype m_sinceEnd = 0;
    qsizetype m_silence = 0;
};
