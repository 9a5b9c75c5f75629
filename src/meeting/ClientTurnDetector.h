#pragma once

#include <optional>

/// Where a live meeting's utterances end when the live service leaves that to the client: at a
/// pause in the captured speech (its level under the silence threshold for pauseSeconds) and,
/// without a pause, after longestTurnSeconds of it. Fed with each captured buffer's level and
/// length; the turns' starts are the meeting's recorded seconds. Plain value; main thread.
class ClientTurnDetector
{
public:
    static constexpr double pauseSeconds = 0.6;
    static constexpr double longestTurnSeconds = 15;

    explicit ClientTurnDetector(double silenceThresholdDB) : m_silenceThresholdDB(silenceThresholdDB) {}

    /// One buffer of `seconds` at the level `decibels`, which ends at `now`. When it ends a turn:
    /// that turn's start.
    std::optional<double> feed(double decibels, double seconds, double now);
    /// The start of the turn in progress (speech was heard since the last turn ended), if any.
    std::optional<double> openSince() const { return m_turnStart; }
    /// Forgets the turn in progress.
    void reset();

private:
    double m_silenceThresholdDB;
    std::optional<double> m_turnStart;
    /// Seconds of audio in the turn in progress, and at its end without speech.
    double m_length = 0;
    double m_silence = 0;
};
