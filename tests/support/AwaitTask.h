#pragma once

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <optional>
#include <stdexcept>

/// Runs the event loop until `task` finishes and returns its result or rethrows its exception
/// (QCoro::waitFor of QCoro 0.8 never returns when the task throws). Throws
/// std::runtime_error when the task does not finish within `timeoutMs`.
namespace AwaitTaskDetail {

template <typename T>
QCoro::Task<> run(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

inline QCoro::Task<> runVoid(QCoro::Task<> task, std::exception_ptr &error, bool &done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

inline void wait(const bool &done, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs))
        throw std::runtime_error("the task did not finish in time");
}

} // namespace AwaitTaskDetail

template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 120000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> runner = AwaitTaskDetail::run(std::move(task), result, error, done);
    AwaitTaskDetail::wait(done, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task, int timeoutMs = 120000)
{
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> runner = AwaitTaskDetail::runVoid(std::move(task), error, done);
    AwaitTaskDetail::wait(done, timeoutMs);
    if (error)
        std::rethrow_exception(error);
}
