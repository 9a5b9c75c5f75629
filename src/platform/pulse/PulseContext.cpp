#include "platform/pulse/PulseContext.h"

#include "foundation/FileLogger.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds firstRetryDelay = 250ms;
constexpr std::chrono::milliseconds longestRetryDelay = 5s;
// What the snapshot follows: the default devices and their details.
constexpr quint32 ownEvents = PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK;

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QByteArray bytes(const char *text)
{
    return QByteArray(text ? text : "");
}

QString errorText(pa_context *context)
{
    return fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

} // namespace

struct PulseContext::Private
{
    explicit Private(PulseContext *owner, QByteArray address) : q(owner), server(std::move(address)) {}

    PulseContext *q;
    const QByteArray server;
    PulseHandle<pa_threaded_mainloop> mainloop;

    // Everything below but the published snapshot: the loop thread, or the lock held.
    PulseHandle<pa_context> context;
    PulseTimer retryTimer;
    PulseTimer stallTimer;
    std::chrono::milliseconds retryDelay = firstRetryDelay;
    quint64 connections = 0;
    /// A failure has been logged since the last connection: the next one is announced, and
    /// failures of the attempts in between are not logged again.
    bool troubleLogged = false;

    // One round of server and device info at a time; a change during a round asks for another.
    bool infoRunning = false;
    bool infoAgain = false;
    int infoParts = 0;
    Snapshot gathering;

    struct Subscriber
    {
        quint32 mask = 0;
        std::shared_ptr<EventHandler> handler;
    };
    std::map<int, Subscriber> subscribers;
    int lastSubscriberId = 0;

    mutable std::mutex publishedMutex;
    Snapshot published;

    bool isReady() const { return PulseContext::isReady(context.get()); }

    State publishedState() const
    {
        const std::lock_guard lock(publishedMutex);
        return published.state;
    }

    void publish(const Snapshot &snapshot)
    {
        State before;
        {
            const std::lock_guard lock(publishedMutex);
            before = published.state;
            published = snapshot;
        }
        Q_EMIT q->snapshotChanged();
        if (before != snapshot.state)
            Q_EMIT q->stateChanged(snapshot.state);
    }

    void resetInfo()
    {
        infoRunning = false;
        infoAgain = false;
        infoParts = 0;
        stallTimer.stop();
    }

    /// Drops the connection there is (its streams fail) and starts a new attempt.
    void connectNow()
    {
        retryTimer.stop();
        resetInfo();
        context.reset();
        const PulseHandle<pa_proplist> properties(pa_proplist_new());
        pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Murmelquill");
        pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, "murmelquill");
        context.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop.get()), "Murmelquill",
                                                   properties.get()));
        if (!context) {
            failed(u"The sound server client could not start"_s);
            return;
        }
        pa_context_set_state_callback(context.get(), &Private::contextChanged, this);
        pa_context_set_subscribe_callback(context.get(), &Private::serverEvent, this);
        if (pa_context_connect(context.get(), server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            failed(errorText(context.get()));
    }

    /// The attempt failed or the connection broke: says so and tries again a little later.
    void failed(const QString &error)
    {
        if (retryTimer.isActive()) // this attempt's failure is already in hand
            return;
        resetInfo();
        if (!troubleLogged) {
            const bool wasReady = publishedState() == State::ready;
            Log::error(
                (wasReady ? u"[PulseContext] Lost the sound server: "_s : u"[PulseContext] No sound server: "_s) +
                error);
            troubleLogged = true;
        }
        Snapshot snapshot;
        snapshot.state = State::unreachable;
        snapshot.lastError = error;
        snapshot.connection = connections;
        publish(snapshot);
        // The context stays until the next attempt: this may run inside its own callback.
        retryTimer.start(mainloop.get(), retryDelay, [this] { connectNow(); });
        retryDelay = std::min(retryDelay * 2, longestRetryDelay);
    }

    void stalled()
    {
        Log::error(u"[PulseContext] The sound server is not responding; connecting anew"_s);
        troubleLogged = true;
        Snapshot snapshot;
        snapshot.state = State::connecting;
        snapshot.lastError = u"The sound server is not responding"_s;
        snapshot.connection = connections;
        publish(snapshot);
        // A server that hangs takes the new attempt when it comes back.
        connectNow();
    }

    void connected()
    {
        ++connections;
        retryDelay = firstRetryDelay;
        subscribe();
        requestInfo();
    }

    void subscribe()
    {
        if (!isReady())
            return;
        quint32 mask = ownEvents;
        for (const auto &[id, subscriber] : subscribers)
            mask |= subscriber.mask;
        const PulseHandle<pa_operation> operation(
            pa_context_subscribe(context.get(), pa_subscription_mask_t(mask), nullptr, nullptr));
    }

    void requestInfo()
    {
        if (!isReady())
            return;
        if (infoRunning) {
            infoAgain = true;
            return;
        }
        const PulseHandle<pa_operation> operation(
            pa_context_get_server_info(context.get(), &Private::serverInfo, this));
        infoRunning = bool(operation); // none: the context is failing, and says so next
    }

    void infoPartDone()
    {
        if (--infoParts > 0)
            return;
        infoRunning = false;
        stallTimer.stop();
        if (troubleLogged) {
            Log::info(u"[PulseContext] Connected to the sound server again ("_s + gathering.serverName + u" "_s +
                      gathering.serverVersion + u")"_s);
            troubleLogged = false;
        }
        publish(gathering);
        if (infoAgain) {
            infoAgain = false;
            requestInfo();
        }
    }

    static void contextChanged(pa_context *context, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        if (context != self->context.get())
            return;
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            self->connected();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->failed(errorText(context));
            break;
        default:
            break;
        }
        self->q->wakeWaiters();
    }

    static void serverInfo(pa_context *context, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        if (context != self->context.get())
            return;
        Snapshot &next = self->gathering;
        next = Snapshot();
        next.state = State::ready;
        next.connection = self->connections;
        if (info) {
            next.serverName = fromUtf8(info->server_name);
            next.serverVersion = fromUtf8(info->server_version);
            next.defaultSourceName = bytes(info->default_source_name);
            next.defaultSinkName = bytes(info->default_sink_name);
        }
        self->infoParts = 1; // this callback's own part, done at its end
        if (!next.defaultSourceName.isEmpty()) {
            const PulseHandle<pa_operation> operation(pa_context_get_source_info_by_name(
                context, next.defaultSourceName.constData(), &Private::sourceInfo, self));
            self->infoParts += operation ? 1 : 0;
        }
        if (!next.defaultSinkName.isEmpty()) {
            const PulseHandle<pa_operation> operation(
                pa_context_get_sink_info_by_name(context, next.defaultSinkName.constData(), &Private::sinkInfo, self));
            self->infoParts += operation ? 1 : 0;
        }
        self->infoPartDone();
    }

    static void sourceInfo(pa_context *context, const pa_source_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        if (context != self->context.get())
            return;
        if (eol == 0 && info) {
            SourceInfo source;
            source.index = info->index;
            source.name = bytes(info->name);
            source.description = fromUtf8(info->description);
            source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            source.monitorOfSink = bytes(info->monitor_of_sink_name);
            source.rate = info->sample_spec.rate;
            source.channels = info->sample_spec.channels;
            self->gathering.defaultSource = source;
            return;
        }
        self->infoPartDone(); // the end of the list, or no such source
    }

    static void sinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        if (context != self->context.get())
            return;
        if (eol == 0 && info) {
            SinkInfo sink;
            sink.index = info->index;
            sink.name = bytes(info->name);
            sink.description = fromUtf8(info->description);
            sink.monitorSource = bytes(info->monitor_source_name);
            self->gathering.defaultSink = sink;
            return;
        }
        self->infoPartDone();
    }

    static void serverEvent(pa_context *context, pa_subscription_event_type_t event, uint32_t index, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        if (context != self->context.get())
            return;
        const quint32 facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const quint32 bit = 1u << facility;
        if (bit & ownEvents)
            self->requestInfo();
        // A handler may add or remove subscribers: each is looked up again before its call.
        std::vector<int> ids;
        for (const auto &[id, subscriber] : self->subscribers)
            if (subscriber.mask & bit)
                ids.push_back(id);
        for (const int id : ids) {
            const auto found = self->subscribers.find(id);
            if (found == self->subscribers.end())
                continue;
            const std::shared_ptr<EventHandler> handler = found->second.handler;
            (*handler)(quint32(event), quint32(index));
        }
    }
};

PulseContext::PulseContext(QByteArray server, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, std::move(server)))
{
}

PulseContext::~PulseContext()
{
    if (!d->mainloop)
        return;
    {
        const PulseMainloopLock lock(d->mainloop.get());
        d->retryTimer.stop();
        d->stallTimer.stop();
        d->context.reset();
        d->subscribers.clear();
    }
    d->mainloop.reset();
}

void PulseContext::start()
{
    if (d->mainloop)
        return;
    d->mainloop.reset(pa_threaded_mainloop_new());
    // Named before it starts: once running, setting the name renames the calling thread instead.
    if (d->mainloop)
        pa_threaded_mainloop_set_name(d->mainloop.get(), "mq-pulse");
    if (!d->mainloop || pa_threaded_mainloop_start(d->mainloop.get()) < 0) {
        d->mainloop.reset();
        Snapshot snapshot;
        snapshot.state = State::unreachable;
        snapshot.lastError = u"The sound thread could not start"_s;
        Log::error(u"[PulseContext] "_s + snapshot.lastError);
        d->publish(snapshot);
        return;
    }
    const PulseMainloopLock lock(d->mainloop.get());
    d->connectNow();
}

PulseContext::Snapshot PulseContext::snapshot() const
{
    const std::lock_guard lock(d->publishedMutex);
    return d->published;
}

void PulseContext::refresh()
{
    if (!d->mainloop)
        return;
    const PulseMainloopLock lock(d->mainloop.get());
    if (d->isReady())
        d->requestInfo();
    else if (d->retryTimer.isActive())
        d->connectNow();
}

QString PulseContext::noAnswerText()
{
    return u"The sound server did not answer. Check that PulseAudio or PipeWire is running, then try again."_s;
}

void PulseContext::checkResponsive()
{
    if (!d->mainloop)
        return;
    const PulseMainloopLock lock(d->mainloop.get());
    if (!d->isReady())
        return;
    if (!d->stallTimer.isActive())
        d->stallTimer.start(d->mainloop.get(), stallTimeout, [this] { d->stalled(); });
    d->requestInfo();
}

pa_threaded_mainloop *PulseContext::mainloop() const
{
    return d->mainloop.get();
}

pa_context *PulseContext::contextLocked() const
{
    return d->context.get();
}

bool PulseContext::isReady(pa_context *context)
{
    return context && pa_context_get_state(context) == PA_CONTEXT_READY;
}

bool PulseContext::waitLocked(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    pa_threaded_mainloop *loop = d->mainloop.get();
    if (!loop || pa_threaded_mainloop_in_thread(loop))
        return false;
    bool passed = false;
    PulseTimer deadline;
    deadline.start(loop, timeout, [&passed, loop] {
        passed = true;
        pa_threaded_mainloop_signal(loop, 0);
    });
    while (!done() && !passed)
        pa_threaded_mainloop_wait(loop);
    return done();
}

void PulseContext::wakeWaiters()
{
    if (d->mainloop)
        pa_threaded_mainloop_signal(d->mainloop.get(), 0);
}

int PulseContext::addSubscriber(quint32 mask, EventHandler handler)
{
    const PulseMainloopLock lock(d->mainloop.get());
    const int id = ++d->lastSubscriberId;
    d->subscribers[id] = {mask, std::make_shared<EventHandler>(std::move(handler))};
    d->subscribe();
    return id;
}

void PulseContext::removeSubscriber(int id)
{
    const PulseMainloopLock lock(d->mainloop.get());
    d->subscribers.erase(id);
    d->subscribe();
}
