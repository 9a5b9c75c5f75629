#include "ui/common/HeldKey.h"

HeldKey::HeldKey(QObject *parent) : QObject(parent)
{
    m_releasing.setSingleShot(true);
    m_releasing.setInterval(releaseGrace);
    connect(&m_releasing, &QTimer::timeout, this, &HeldKey::letGo);
}

bool HeldKey::press(bool autoRepeat)
{
    // A release just before was the first half of a repeat. A press with no release before it
    // is a press of its own: the last release may have gone to another window.
    const bool repeat = autoRepeat || m_releasing.isActive();
    m_releasing.stop();
    return !repeat;
}

void HeldKey::release(bool autoRepeat)
{
    if (!autoRepeat)
        m_releasing.start();
}

void HeldKey::forget()
{
    m_releasing.stop();
}
