#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

/// One key a person may hold down: tells a press of the key from the repeats of it held, and
/// which control the held key is on. X repeats a held key as a release and a press with the same
/// time, which Qt does not always mark as a repeat. So a press with the time of the release just
/// before it, no other key between them, is a repeat, however late the app handles it and wherever
/// the keyboard went meanwhile; and where the events carry no time, a release counts only once no
/// press has followed it for a moment, and a press within that moment on the control the key is
/// held on is a repeat. A press on another control is a press of its own. The owner passes it the
/// key's presses and releases, with their times, and where the keyboard goes. Main thread.
class HeldKey : public QObject
{
    Q_OBJECT
public:
    /// How long a release waits for the press that would make it a repeat of a held key.
    static constexpr std::chrono::milliseconds releaseGrace{150};

    explicit HeldKey(QObject *parent = nullptr);

    /// A press of the key on `control` (where it goes; none for an owner that follows one control
    /// only), `autoRepeat` as Qt marked it, `time` the event's (QInputEvent::timestamp(); 0 when
    /// unknown). True when the key went down now; false for a repeat of the key held.
    bool press(bool autoRepeat, QObject *control = nullptr, quint64 time = 0);
    /// A release of the key, `autoRepeat` as Qt marked it, `time` as for press(); letGo() follows
    /// unless a press comes within releaseGrace.
    void release(bool autoRepeat, quint64 time = 0);
    /// Drops a release that is waiting: no letGo() comes of it.
    void forget();
    /// Another key went down: the next press of this one is not the second half of a repeat,
    /// whatever its time (X repeats only the key pressed last).
    void otherKeyPressed() { m_releasedAt = 0; }
    /// The keyboard moved to `control`: while the key is down it is held there from now on.
    void follow(QObject *control);
    /// The control the key last went down on (its last press of its own), while that lives.
    QObject *pressedOn() const { return m_pressedOn; }

Q_SIGNALS:
    /// The key was released and no press followed.
    void letGo();

private:
    QTimer m_releasing;
    /// Between a press and a release that Qt did not mark as a repeat.
    bool m_down = false;
    /// The time of the last release (0: unknown).
    quint64 m_releasedAt = 0;
    QPointer<QObject> m_pressedOn;
    QPointer<QObject> m_heldOn;
};
