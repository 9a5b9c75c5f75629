#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

/// Awaits the next emission of a signal, resuming through the event loop:
///     const bool emitted = co_await NextSignal(sender, &Sender::finished, 2s);
/// true when the signal came; false on the time-out.
/// Resumes at most once however often the signal is emitted before the loop gets to it: the
/// queued calls share a flag with the awaiter instead of pointing into it, so an emission queued
/// after the coroutine went on finds the flag set and does nothing.
/// Once the sender is gone the coroutine is never resumed, even by an emission or a time-out
/// queued before: the sender is mostly the coroutine's own object, and going on would run on a
/// deleted object. Its frame is then left to the end of the process.
template <typename Sender, typename Signal> class NextSignal
{
public:
    NextSignal(Sender *sender, Signal signal, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
        : m_sender(sender), m_signal(signal), m_timeout(timeout)
    {
    }
    // The compiler may move the awaiter into the coroutine's frame; the queued calls hold the
    // state, not the awaiter, so a move is safe at any time.
    NextSignal(NextSignal &&other) noexcept
        : m_sender(other.m_sender), m_signal(other.m_signal), m_timeout(other.m_timeout),
          m_state(std::move(other.m_state)), m_context(std::exchange(other.m_context, nullptr))
    {
    }
    NextSignal(const NextSignal &) = delete;
    NextSignal &operator=(const NextSignal &) = delete;
    NextSignal &operator=(NextSignal &&) = delete;
    ~NextSignal()
    {
        // A coroutine destroyed while it waits is never resumed. The context is deleted later:
        // this may run inside one of its own queued calls.
        if (m_state)
            m_state->done = true;
        if (m_context)
            m_context->deleteLater();
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto state = m_state;
        state->awaiting = awaiting;
        m_context = new QObject;
        auto wake = [state, sender = QPointer<QObject>(m_sender.data())](bool emitted) {
            if (state->done)
                return;
            state->done = true;
            for (const QMetaObject::Connection &connection : state->connections)
                QObject::disconnect(connection);
            if (!sender)
                return;
            state->emitted = emitted;
            state->awaiting.resume();
        };
        state->connections.append(QObject::connect(
            m_sender.data(), m_signal, m_context, [wake](auto &&...) { wake(true); }, Qt::QueuedConnection));
        state->connections.append(QObject::connect(
            m_sender.data(), &QObject::destroyed, m_context, [wake] { wake(false); }, Qt::QueuedConnection));
        if (m_timeout.count() >= 0) {
            auto *timer = new QTimer(m_context);
            timer->setSingleShot(true);
            state->connections.append(QObject::connect(timer, &QTimer::timeout, m_context, [wake] { wake(false); }));
            timer->start(m_timeout);
        }
    }

    bool await_resume() const noexcept { return m_state->emitted; }

private:
    struct State
    {
        std::coroutine_handle<> awaiting;
        QList<QMetaObject::Connection> connections;
        bool done = false;
        bool emitted = false;
    };

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QObject *m_context = nullptr;
};
