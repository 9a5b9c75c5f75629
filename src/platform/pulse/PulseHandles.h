#pragma once

#include <chrono>
#include <functional>
#include <memory>

// libpulse's own types, declared as libpulse declares them; its headers stay in the .cpp files.
struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_proplist;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

/// Releases a libpulse object the way its kind needs. Everything but the mainloop is released
/// with the mainloop lock held (or on the mainloop's thread).
struct PulseRelease
{
    /// Drops its callbacks, disconnects, unrefs: none of its handlers runs afterwards.
    void operator()(pa_context *context) const;
    /// Drops its callbacks, disconnects when connected, unrefs.
    void operator()(pa_stream *stream) const;
    /// Unrefs; the operation itself runs on (pa_operation_cancel stops it).
    void operator()(pa_operation *operation) const;
    void operator()(pa_proplist *properties) const;
    /// Stops the thread and frees the loop; never with the lock held or on the loop's thread.
    void operator()(pa_threaded_mainloop *mainloop) const;
};

template <typename T> using PulseHandle = std::unique_ptr<T, PulseRelease>;

/// Holds a threaded mainloop's lock for its scope. On the loop's own thread it does nothing:
/// callbacks run there with the lock already held.
class PulseMainloopLock
{
public:
    explicit PulseMainloopLock(pa_threaded_mainloop *mainloop);
    ~PulseMainloopLock();
    PulseMainloopLock(const PulseMainloopLock &) = delete;
    PulseMainloopLock &operator=(const PulseMainloopLock &) = delete;

private:
    pa_threaded_mainloop *m_locked = nullptr;
};

/// A one-shot timer on a threaded mainloop; `fire` runs on the loop's thread with the lock held.
/// Every call, the destructor included, needs the lock (or the loop's thread).
class PulseTimer
{
public:
    PulseTimer() = default;
    ~PulseTimer();
    PulseTimer(const PulseTimer &) = delete;
    PulseTimer &operator=(const PulseTimer &) = delete;

    /// (Re)starts it; a pending shot is dropped.
    void start(pa_threaded_mainloop *mainloop, std::chrono::milliseconds delay, std::function<void()> fire);
    void stop();
    bool isActive() const { return m_event != nullptr; }

private:
    static void fired(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata);

    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_time_event *m_event = nullptr;
    std::function<void()> m_fire;
};
