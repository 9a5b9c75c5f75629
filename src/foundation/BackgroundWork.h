#pragma once

#include "foundation/SerialQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

/// Runs a block on a SerialQueue and resumes the awaiting coroutine on its own thread (through
/// that thread's event loop) with the block's result or exception:
///     QStringList texts = co_await BackgroundWork<QStringList>(queue, [=] { return work(); });
/// The awaiting coroutine must stay alive until it resumes.
template <typename T> class BackgroundWork
{
public:
    BackgroundWork(SerialQueue &queue, std::function<T()> block) : m_queue(queue), m_block(std::move(block)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // Lives in the awaiting thread, so the resumption is queued to that thread's loop.
        auto *context = new QObject;
        m_queue.async([this, awaiting, context] {
            try {
                m_result.emplace(m_block());
            } catch (...) {
                m_error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                context,
                [awaiting, context] {
                    delete context;
                    awaiting.resume();
                },
                Qt::QueuedConnection);
        });
    }

    T await_resume()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_result);
    }

private:
    SerialQueue &m_queue;
    std::function<T()> m_block;
    std::optional<T> m_result;
    std::exception_ptr m_error;
};
