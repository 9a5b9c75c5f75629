#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

/// Runs a task to its end in a nested event loop and returns its result or rethrows its
/// exception (QCoro::waitFor of QCoro 0.8 never returns when the task throws). Gives up
/// with std::runtime_error after `timeoutMs`, so a hung task fails the test instead of
/// stalling the whole suite.
namespace AwaitTaskDetail {

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done,
                    QEventLoop *loop)
{
    try {
        *result = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

} // namespace AwaitTaskDetail

template <typename T> T awaitTask(QCoro::Task<T> &&task, int timeoutMs = 30000)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> driver = AwaitTaskDetail::drive<T>(std::move(task), &result, &error, &done, &loop);
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
