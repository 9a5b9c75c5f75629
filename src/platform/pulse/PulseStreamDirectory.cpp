#include "platform/pulse/PulseStreamDirectory.h"

#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseHandles.h"

#include <pulse/pulseaudio.h>

#include <mutex>
#include <vector>

namespace {

constexpr quint32 watchedEvents =
    PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_CLIENT | PA_SUBSCRIPTION_MASK_SINK;

QString property(const pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

SoundOwner ownerOf(const pa_proplist *properties)
{
    SoundOwner owner;
    owner.applicationId = property(properties, PA_PROP_APPLICATION_ID);
    owner.applicationName = property(properties, PA_PROP_APPLICATION_NAME);
    owner.processBinary = property(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    owner.processId = property(properties, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
    return owner;
}

void fillIn(QString &field, const QString &fallback)
{
    if (field.isEmpty())
        field = fallback;
}

} // namespace

const PulseStreamDirectory::Sink *PulseStreamDirectory::Listing::sink(quint32 index) const
{
    for (const Sink &candidate : sinks) {
        if (candidate.index == index)
            return &candidate;
    }
    return nullptr;
}

struct PulseStreamDirectory::Private
{
    PulseStreamDirectory *q = nullptr;
    std::shared_ptr<PulseContext> pulse;
    int subscriber = 0;
    QMetaObject::Connection serverConnection;

    // The loop thread, or the lock held: one round of three lists at a time; an event during
    // a round asks for another.
    bool fetching = false;
    pa_context *fetchingOn = nullptr; ///< a round on an older connection is dropped
    bool again = false;
    int parts = 0;
    quint64 fetchedConnection = 0;
    Listing gathering;
    std::vector<PulseHandle<pa_operation>> operations;

    mutable std::mutex publishedMutex;
    Listing published;

    void fetch()
    {
        pa_context *context = pulse->contextLocked();
        if (!PulseContext::isReady(context))
            return;
        if (fetching && fetchingOn == context) {
            again = true;
            return;
        }
        dropRound();
        fetchingOn = context;
        again = false;
        gathering = Listing();
        gathering.connection = pulse->snapshot().connection;
        const auto keep = [this](pa_operation *operation) {
            if (operation) {
                operations.emplace_back(operation);
                ++parts;
            }
        };
        parts = 0;
        keep(pa_context_get_client_info_list(context, &Private::listed<pa_client_info>, this));
        keep(pa_context_get_sink_input_info_list(context, &Private::listed<pa_sink_input_info>, this));
        keep(pa_context_get_sink_info_list(context, &Private::listed<pa_sink_info>, this));
        fetching = parts > 0; // none: the context is failing and says so next
    }

    /// The connection it ran on is gone: its answers will never come.
    void dropRound()
    {
        for (const auto &operation : operations)
            pa_operation_cancel(operation.get());
        operations.clear();
        fetching = false;
        fetchingOn = nullptr;
        parts = 0;
    }

    void serverChanged()
    {
        const PulseContext::Snapshot server = pulse->snapshot();
        if (server.state != PulseContext::State::ready)
            dropRound();
        else if (server.connection != fetchedConnection)
            fetch();
    }

    void partDone()
    {
        if (--parts > 0)
            return;
        fetching = false;
        operations.clear();
        for (SinkInput &input : gathering.sinkInputs) {
            for (const Client &client : std::as_const(gathering.clients)) {
                if (client.index != input.client)
                    continue;
                fillIn(input.owner.applicationId, client.owner.applicationId);
                fillIn(input.owner.applicationName, client.owner.applicationName);
                fillIn(input.owner.processBinary, client.owner.processBinary);
                if (input.owner.processId == 0)
                    input.owner.processId = client.owner.processId;
            }
        }
        fetchedConnection = gathering.connection;
        {
            const std::lock_guard lock(publishedMutex);
            published = gathering;
        }
        Q_EMIT q->changed();
        if (again) {
            again = false;
            fetch();
        }
    }

    static void add(Listing &listing, const pa_client_info &info)
    {
        listing.clients.append({info.index, ownerOf(info.proplist)});
    }

    static void add(Listing &listing, const pa_sink_input_info &info)
    {
        listing.sinkInputs.append({info.index, info.client, info.sink, ownerOf(info.proplist)});
    }

    static void add(Listing &listing, const pa_sink_info &info)
    {
        listing.sinks.append({info.index, QByteArray(info.name ? info.name : ""),
                              QByteArray(info.monitor_source_name ? info.monitor_source_name : "")});
    }

    /// One item of a list, or its end; answers of a connection gone by are ignored.
    template <typename Info> static void listed(pa_context *context, const Info *info, int eol, void *userdata)
    {
        auto *d = static_cast<Private *>(userdata);
        if (context != d->pulse->contextLocked())
            return;
        if (eol == 0 && info)
            add(d->gathering, *info);
        else
            d->partDone();
    }
};

PulseStreamDirectory::PulseStreamDirectory(std::shared_ptr<PulseContext> pulse) : d(std::make_unique<Private>())
{
    d->q = this;
    d->pulse = std::move(pulse);
    // Every change of what plays, and every new connection, brings a new round.
    d->subscriber = d->pulse->addSubscriber(watchedEvents, [this](quint32, quint32) { d->fetch(); });
    d->serverConnection = connect(
        d->pulse.get(), &PulseContext::snapshotChanged, this, [this] { d->serverChanged(); }, Qt::DirectConnection);
    d->pulse->withLock([this](pa_context *) { d->fetch(); });
}

PulseStreamDirectory::~PulseStreamDirectory()
{
    d->pulse->removeSubscriber(d->subscriber);
    d->pulse->withLock([this](pa_context *) {
        disconnect(d->serverConnection);
        d->dropRound();
    });
}

PulseStreamDirectory::Listing PulseStreamDirectory::listing() const
{
    const std::lock_guard lock(d->publishedMutex);
    return d->published;
}

bool PulseStreamDirectory::isCurrent() const
{
    const auto server = d->pulse->snapshot();
    if (server.state != PulseContext::State::ready)
        return false;
    const std::lock_guard lock(d->publishedMutex);
    return d->published.connection == server.connection;
}

const std::shared_ptr<PulseContext> &PulseStreamDirectory::pulse() const
{
    return d->pulse;
}
