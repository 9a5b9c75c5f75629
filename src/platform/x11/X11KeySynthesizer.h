#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/x11/XDisplayHandle.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <memory>

class QSocketNotifier;

/// Synthetic keys through the XTest extension, sent to whatever window has the focus.
/// Every event is noted in the SyntheticKeyLedger first, so the key monitor knows it as ours.
///
/// Typing takes each character's key, whether Shift goes with it and which group of the layout
/// has it from the keyboard's current layout through XKB: the active group first, then the
/// others, each locked for the while. A character no group has is lent a key without symbols. An
/// application reads a changed keymap only when it comes to the change among its events, so the
/// lent keys are given back only once the window that got the keys shows it has read one of them
/// (it answers a ping sent after them, or sets its user time to one of theirs), after a minute, or
/// at giveBackLentKeys(). Every lent key is noted on the root window (lentKeysProperty) with this
/// connection's clock window and a token of its own on it; a new synthesizer gives back those whose
/// connection is gone (no such window with that token): what an earlier run that was killed left
/// lent.
class X11KeySynthesizer : public KeySynthesizer
{
public:
    X11KeySynthesizer();
    ~X11KeySynthesizer() override;

    bool send(SyntheticKey key, int times = 1) override;
    QCoro::Task<Typing> type(QString text, quint64 window) override;
    QCoro::Task<WindowAnswer> ask(quint64 window, std::chrono::milliseconds timeout) override;
    void giveBackLentKeys() override;

    /// The root window property that notes lent keys: 32-bit quadruples of the lender's clock window,
    /// its token (the window's _MURMELQUILL_LENDER), the key code and the symbol lent to it.
    static constexpr const char *lentKeysProperty = "_MURMELQUILL_LENT_KEYS";

private:
    /// A window that got keys typed with lent keys, until it shows it has read them.
    struct Watch
    {
        unsigned long window;
        unsigned long userTimeWindow; ///< where it sets its user time
        long ping;
        unsigned long since; ///< the server's time before the keys
    };

    unsigned long serverTime();
    /// Follows `window` until it read the keys sent after `since`; the ping's number, or 0 when
    /// the window cannot be followed (unknown, or gone).
    long watch(unsigned long window, unsigned long since);
    void readEvents();
    /// Lends each keysym a spare key; false, with nothing lent, when that failed.
    bool lend(const QList<unsigned long> &keysyms);
    void giveBack(const QList<unsigned long> &keysyms);
    /// Notes lent keys on the root window, and takes the note of given-back ones away.
    void note(const QList<std::pair<unsigned char, unsigned long>> &lent);
    void unnote(const QList<unsigned char> &codes);
    /// Gives back what a connection that is gone left lent.
    void giveBackLeftovers();
    /// Whether the window takes the window manager's ping.
    bool takesPing(unsigned long window);
    bool sendPing(unsigned long window, long ping);
    /// The root window's structure events carry the answers to pings: selected while one is awaited.
    void selectRootEvents();
    /// Whether the watch with this ping is still waiting.
    bool watching(long ping) const;

    XDisplayHandle m_display;
    bool m_hasXTest = false;
    unsigned long m_wmProtocols = 0;
    unsigned long m_ping = 0;
    unsigned long m_userTime = 0;
    unsigned long m_lentKeysAtom = 0;
    /// This run's token on the clock window.
    unsigned long m_token = 0;
    /// A window of our own, whose property changes tell the server's time.
    unsigned long m_clock = 0;
    /// Keys lent to characters the layout lacks: keysym → keycode.
    QHash<unsigned long, unsigned char> m_lent;
    QList<Watch> m_watches;
    /// The pings of ask() under way: whether each was answered.
    QHash<long, bool> m_asked;
    bool m_rootSelected = false;
    /// Keys went to a window that could not be asked.
    bool m_unasked = false;
    long m_lastPing = 0;
    std::unique_ptr<QSocketNotifier> m_events;
    QTimer m_giveUp;
};
