#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

/// One key a person may hold down: tells a press of the key from the repeats of it held. X
/// repeats a held key as a release and a press with the same time, which Qt does not always mark
/// as a repeat; so a release counts only once no press has followed it for a moment, and a press
/// within that moment is a repeat. The owner passes it the key's presses and releases. Main
/// thread.
class HeldKey : public QObject
{
    Q_OBJECT
public:
    /// How long a release waits for the press that would make it a repeat of a held key.
    static constexpr std::chrono::milliseconds releaseGrace{150};

    explicit HeldKey(QObject *parent = nullptr);

    /// A press of the key, `autoRepeat` as Qt marked it. True when the key went down now; false
    /// for a repeat of the key held.
    bool press(bool autoRepeat);
    /// A release of the key, `autoRepeat` as Qt marked it; letGo() follows unless a press comes
    /// within releaseGrace.
    void release(bool autoRepeat);
    /// Drops a release that is waiting: no letGo() comes of it.
    void forget();

Q_SIGNALS:
    /// The key was released and no press followed.
    void letGo();

private:
    QTimer m_releasing;
};
