#include "ui/common/HeldKey.h"

HeldKey::HeldKey(QObject *parent) : QObject(parent)
{
    m_releasing.setSingleShot(true);
    m_releasing.setInterval(releaseGrace);
    connect(&m_releasing, &QTimer::timeout, this, &HeldKey::letGo);
}

bool HeldKey::press(bool autoRepeat, QObject *control, quint64 time)
{
    // The second half of a repeat has the time of its first: the key never came up, however long
    // the app took to get here (a busy machine, a new step built in between).
    const bool sameTime = time != 0 && time == m_releasedAt;
    // Without times: a release just before, on the same control, was the first half of a repeat.
    // A press with no release before it is a press of its own: the last release may have gone to
    // another window. So is one on another control: two quick presses there are two.
    const bool repeat = autoRepeat || sameTime || (m_releasing.isActive() && control == m_heldOn);
    m_releasing.stop();
    m_releasedAt = 0;
    m_down = true;
    if (repeat)
        return false;
    m_pressedOn = control;
    m_heldOn = control;
    return true;
}

void HeldKey::release(bool autoRepeat, quint64 time)
{
    if (autoRepeat)
        return;
    m_down = false;
    m_releasedAt = time;
    m_releasing.start();
}

void HeldKey::forget()
{
    m_releasing.stop();
}

void HeldKey::follow(QObject *control)
{
    if (m_down && control)
        m_heldOn = control;
}
