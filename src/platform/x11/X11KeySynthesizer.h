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
/// Typing takes each character's key, and whether Shift goes with it, from the keyboard's current
/// layout through XKB. A character the layout lacks is lent a key without symbols. An application
/// reads a changed keymap only when it comes to the change among its events, so the lent keys are
/// given back only once the window that got the keys shows it has read one of them (it answers a
/// ping sent after them, or sets its user time to one of theirs), or after a minute.
class X11KeySynthesizer : public KeySynthesizer
{
public:
    X11KeySynthesizer();
    ~X11KeySynthesizer() override;

    bool send(SyntheticKey key, int times = 1) override;
    Typing type(const QString &text, quint64 window) override;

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
    void watch(unsigned long window, unsigned long since);
    void readEvents();
    void giveBack(const QList<unsigned long> &keysyms);

    XDisplayHandle m_display;
    bool m_hasXTest = false;
    unsigned long m_wmProtocols = 0;
    unsigned long m_ping = 0;
    unsigned long m_userTime = 0;
    /// A window of our own, whose property changes tell the server's time.
    unsigned long m_clock = 0;
    /// Keys lent to characters the layout lacks: keysym → keycode.
    QHash<unsigned long, unsigned char> m_lent;
    QList<Watch> m_watches;
    /// Keys went to a window that could not be asked.
    bool m_unasked = false;
    long m_lastPing = 0;
    std::unique_ptr<QSocketNotifier> m_events;
    QTimer m_giveUp;
};
