#include "ui/recordingpanel/FrameClock.h"

#include <QCoreApplication>
#include <QPointer>

FrameClock::FrameClock(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &FrameClock::frame);
}

void FrameClock::frame()
{
    m_framePending = false;
    if (m_subscriptions.isEmpty())
        return;
    m_timer.start(); // the next frame one interval from this one
    m_sinceFrame.start();
    Q_EMIT tick();
}

void FrameClock::requestFrame()
{
    if (m_framePending || m_subscriptions.isEmpty())
        return;
    if (m_sinceFrame.isValid() && m_sinceFrame.elapsed() < interval.count() / 2)
        return; // the running timer brings it soon enough
    m_framePending = true;
    QMetaObject::invokeMethod(this, &FrameClock::frame, Qt::QueuedConnection);
}

FrameClock &FrameClock::shared()
{
    static QPointer<FrameClock> clock;
    if (!clock)
        clock = new FrameClock(QCoreApplication::instance());
    return *clock;
}

void FrameClock::subscribe(QObject *receiver, std::function<void()> onTick)
{
    unsubscribe(receiver);
    Subscription subscription;
    subscription.tick = connect(this, &FrameClock::tick, receiver, std::move(onTick));
    subscription.destroyed = connect(receiver, &QObject::destroyed, this, [this, receiver] { unsubscribe(receiver); });
    m_subscriptions.insert(receiver, subscription);
    if (!m_timer.isActive())
        m_timer.start();
}

void FrameClock::unsubscribe(QObject *receiver)
{
    const auto found = m_subscriptions.constFind(receiver);
    if (found == m_subscriptions.cend())
        return;
    disconnect(found->tick);
    disconnect(found->destroyed);
    m_subscriptions.erase(found);
    if (m_subscriptions.isEmpty())
        m_timer.stop();
}

bool FrameClock::isSubscribed(const QObject *receiver) const
{
    return m_subscriptions.contains(receiver);
}
