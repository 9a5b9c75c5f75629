#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

/// One frame tick shared by everything that moves in the recording panel, so that the pulsing
/// dot, the level bars and the levels themselves change in the same frame and the panel is
/// painted about 30 times a second. The timer runs only while someone listens.
/// Main thread only.
class FrameClock : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds interval{33};

    /// The process's clock (created on first use, owned by the application object).
    static FrameClock &shared();

    /// Calls `onTick` on every tick until unsubscribe() or until `receiver` is destroyed.
    /// Subscribing again replaces the earlier callback.
    void subscribe(QObject *receiver, std::function<void()> onTick);
    void unsubscribe(QObject *receiver);
    /// A new value came in (a level): the next frame comes at once, unless one was drawn less
    /// than half a frame ago, and the frame after it one interval later. While values keep
    /// coming a little faster than the interval, they alone bring the frames and the main
    /// thread wakes once per frame.
    void requestFrame();
    bool isSubscribed(const QObject *receiver) const;
    bool isRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    void tick();

private:
    explicit FrameClock(QObject *parent);
    void frame();

    struct Subscription
    {
        QMetaObject::Connection tick;
        QMetaObject::Connection destroyed;
    };

    QTimer m_timer;
    QElapsedTimer m_sinceFrame;
    bool m_framePending = false;
    QHash<const QObject *, Subscription> m_subscriptions;
};
