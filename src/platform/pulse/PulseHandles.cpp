#include "platform/pulse/PulseHandles.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

void PulseRelease::operator()(pa_context *context) const
{
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_set_event_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void PulseRelease::operator()(pa_stream *stream) const
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_started_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    pa_stream_set_event_callback(stream, nullptr, nullptr);
    pa_stream_set_buffer_attr_callback(stream, nullptr, nullptr);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_CREATING || state == PA_STREAM_READY)
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void PulseRelease::operator()(pa_operation *operation) const
{
    pa_operation_unref(operation);
}

void PulseRelease::operator()(pa_proplist *properties) const
{
    pa_proplist_free(properties);
}

void PulseRelease::operator()(pa_threaded_mainloop *mainloop) const
{
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
}

PulseMainloopLock::PulseMainloopLock(pa_threaded_mainloop *mainloop)
{
    if (mainloop && !pa_threaded_mainloop_in_thread(mainloop)) {
        pa_threaded_mainloop_lock(mainloop);
        m_locked = mainloop;
    }
}

PulseMainloopLock::~PulseMainloopLock()
{
    if (m_locked)
        pa_threaded_mainloop_unlock(m_locked);
}

PulseTimer::~PulseTimer()
{
    stop();
}

void PulseTimer::start(pa_threaded_mainloop *mainloop, std::chrono::milliseconds delay, std::function<void()> fire)
{
    stop();
    m_mainloop = mainloop;
    m_fire = std::move(fire);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(std::max<std::chrono::milliseconds::rep>(delay.count(), 0)) * PA_USEC_PER_MSEC);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(mainloop);
    m_event = api->time_new(api, &when, &PulseTimer::fired, this);
}

void PulseTimer::stop()
{
    if (!m_event)
        return;
    pa_threaded_mainloop_get_api(m_mainloop)->time_free(m_event);
    m_event = nullptr;
    m_fire = nullptr;
}

void PulseTimer::fired(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    auto *self = static_cast<PulseTimer *>(userdata);
    api->time_free(event);
    self->m_event = nullptr;
    // Taken out first: the handler may start the timer again, or end its owner.
    const std::function<void()> fire = std::move(self->m_fire);
    self->m_fire = nullptr;
    if (fire)
        fire();
}
