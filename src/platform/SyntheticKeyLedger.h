#pragma once

#include <QElapsedTimer>
#include <deque>

/// Keys this process sends through XTest, so the key monitor can tell them from synthetic
/// keys of other programs (on-screen keyboards, remappers, xdotool), which count as real.
/// The synthesizer notes each event just before sending it; the monitor consumes the match
/// when the raw event comes back from the XTEST device. Entries expire after two seconds.
/// Main thread only.
class SyntheticKeyLedger
{
public:
    static SyntheticKeyLedger &shared();

    void noteSent(unsigned keycode, bool press);
    /// True (and forgets the entry) when this process sent exactly this event recently.
    bool consume(unsigned keycode, bool press);

private:
    struct Entry
    {
        unsigned keycode;
        bool press;
        qint64 sentAtMs;
    };
    void expire();

    QElapsedTimer m_clock;
    std::deque<Entry> m_entries;
};
