#include "platform/pulse/PulseAudioServerProbe.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <pulse/pulseaudio.h>
#include <string>

namespace {

constexpr qint64 deadlineMs = 2000;

struct MainloopDeleter
{
    void operator()(pa_mainloop *loop) const { pa_mainloop_free(loop); }
};

struct ContextDeleter
{
    void operator()(pa_context *context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

struct Probe
{
    enum class Step { connecting, asking, found, failed } step = Step::connecting;
};

void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *probe = static_cast<Probe *>(userdata);
    if (info)
        probe->step = Probe::Step::found;
    else if (eol != 0 && probe->step != Probe::Step::found)
        probe->step = Probe::Step::failed;
}

void onServerInfo(pa_context *context, const pa_server_info *info, void *userdata)
{
    auto *probe = static_cast<Probe *>(userdata);
    // A default source that names no existing source counts as none.
    pa_operation *operation = nullptr;
    if (info && info->default_source_name && *info->default_source_name)
        operation = pa_context_get_source_info_by_name(context, info->default_source_name, onSourceInfo, probe);
    if (operation)
        pa_operation_unref(operation);
    else
        probe->step = Probe::Step::failed;
}

} // namespace

bool PulseAudioServerProbe::hasDefaultSource()
{
    const std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop)
        return false;
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Murmelquill");
    const std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new_with_proplist(pa_mainloop_get_api(loop.get()), "Murmelquill", props));
    pa_proplist_free(props);
    if (!context)
        return false;
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;

    Probe probe;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < deadlineMs) {
        if (probe.step == Probe::Step::connecting) {
            const pa_context_state_t state = pa_context_get_state(context.get());
            if (!PA_CONTEXT_IS_GOOD(state))
                return false;
            if (state == PA_CONTEXT_READY) {
                pa_operation *operation = pa_context_get_server_info(context.get(), onServerInfo, &probe);
                if (!operation)
                    return false;
                pa_operation_unref(operation);
                probe.step = Probe::Step::asking;
            }
        }
        if (probe.step == Probe::Step::found)
            return true;
        if (probe.step == Probe::Step::failed)
            return false;
        const qint64 left = std::max<qint64>(deadlineMs - clock.elapsed(), 1);
        if (pa_mainloop_prepare(loop.get(), int(left * 1000)) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
            pa_mainloop_dispatch(loop.get()) < 0)
            return false;
    }
    return false;
}
