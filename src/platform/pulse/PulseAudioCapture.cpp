#include "platform/pulse/PulseAudioCapture.h"

#include <QByteArray>
#include <QString>

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr pa_usec_t connectTimeoutUsec = 3 * PA_USEC_PER_SEC;
constexpr pa_usec_t fragmentUsec = 10 * PA_USEC_PER_MSEC;

const pa_sample_spec targetSpec = {PA_SAMPLE_FLOAT32LE, 16000, 1};

} // namespace

struct PulseAudioCapture::Private
{
    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_time_event *deadline = nullptr;
    bool timedOut = false;

    QByteArray sourceName;
    bool sourceFound = false;
    pa_sample_spec sourceSpec = {};

    FramesHandler onFrames;
    FailureHandler onFailure;
    bool running = false;
    bool failureReported = false;
    std::vector<char> pending; ///< bytes of a frame split across two reads
    std::vector<float> frames;

    QString errorText() const { return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : 0)); }

    // Everything below runs on the mainloop thread, or with the mainloop locked.

    void reportFailure(const QString &message)
    {
        if (!running || failureReported)
            return;
        failureReported = true;
        if (onFailure)
            onFailure(message);
    }

    static void contextChanged(pa_context *context, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            self->reportFailure(u"The sound server went away (%1)"_s.arg(self->errorText()));
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }

    static void streamChanged(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            self->reportFailure(u"The microphone stopped delivering audio (%1)"_s.arg(self->errorText()));
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }

    static void streamRead(pa_stream *stream, size_t, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        while (pa_stream_readable_size(stream) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (data) // a hole (no data, some bytes) is dropped
                self->deliver(static_cast<const char *>(data), bytes);
            pa_stream_drop(stream);
        }
    }

    void deliver(const char *data, size_t bytes)
    {
        pending.insert(pending.end(), data, data + bytes);
        const size_t whole = pending.size() / sizeof(float);
        if (whole == 0)
            return;
        frames.resize(whole);
        std::memcpy(frames.data(), pending.data(), whole * sizeof(float));
        pending.erase(pending.begin(), pending.begin() + qsizetype(whole * sizeof(float)));
        if (running && onFrames)
            onFrames(frames.data(), qsizetype(whole));
    }

    static void serverInfo(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        self->sourceName = info && info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }

    static void sourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        if (eol == 0 && info) {
            self->sourceFound = true;
            self->sourceSpec = info->sample_spec;
        }
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }

    static void deadlinePassed(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        self->timedOut = true;
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }

    /// Waits (mainloop locked) until `done` holds or the connect time-out passes.
    template <typename Done> bool waitFor(Done done)
    {
        timedOut = false;
        deadline = pa_context_rttime_new(context, pa_rtclock_now() + connectTimeoutUsec, &deadlinePassed, this);
        while (!done() && !timedOut)
            pa_threaded_mainloop_wait(mainloop);
        if (deadline) {
            pa_threaded_mainloop_get_api(mainloop)->time_free(deadline);
            deadline = nullptr;
        }
        return done();
    }

    bool waitForOperation(pa_operation *operation)
    {
        if (!operation)
            return false;
        const bool finished = waitFor([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!finished)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return finished;
    }

    /// With the mainloop unlocked. Leaves nothing behind; no handler runs afterwards.
    void teardown()
    {
        if (!mainloop)
            return;
        pa_threaded_mainloop_lock(mainloop);
        running = false;
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock(mainloop);
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
        mainloop = nullptr;
        onFrames = nullptr;
        onFailure = nullptr;
        pending.clear();
    }
};

PulseAudioCapture::PulseAudioCapture() : d(std::make_unique<Private>()) {}

PulseAudioCapture::~PulseAudioCapture()
{
    d->teardown();
}

void PulseAudioCapture::open()
{
    d->teardown();
    const auto noInput = [this](const QString &why) {
        d->teardown();
        return AudioCaptureError(AudioCaptureError::Kind::noInputDevice, why);
    };

    d->mainloop = pa_threaded_mainloop_new();
    if (!d->mainloop || pa_threaded_mainloop_start(d->mainloop) < 0)
        throw noInput(u"The audio thread could not start"_s);

    pa_threaded_mainloop_lock(d->mainloop);
    d->context = pa_context_new(pa_threaded_mainloop_get_api(d->mainloop), "Murmelquill");
    if (!d->context) {
        pa_threaded_mainloop_unlock(d->mainloop);
        throw noInput(u"No sound server"_s);
    }
    pa_context_set_state_callback(d->context, &Private::contextChanged, d.get());
    const bool connected = pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                           d->waitFor([this] {
                               const auto state = pa_context_get_state(d->context);
                               return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                           }) &&
                           pa_context_get_state(d->context) == PA_CONTEXT_READY;
    if (!connected) {
        const QString why = u"No sound server (%1)"_s.arg(d->errorText());
        pa_threaded_mainloop_unlock(d->mainloop);
        throw noInput(why);
    }

    d->sourceName.clear();
    if (!d->waitForOperation(pa_context_get_server_info(d->context, &Private::serverInfo, d.get())) ||
        d->sourceName.isEmpty()) {
        pa_threaded_mainloop_unlock(d->mainloop);
        throw noInput(u"The sound server has no default source"_s);
    }
    d->sourceFound = false;
    if (!d->waitForOperation(
            pa_context_get_source_info_by_name(d->context, d->sourceName.constData(), &Private::sourceInfo, d.get())) ||
        !d->sourceFound || d->sourceSpec.rate == 0 || d->sourceSpec.channels == 0) {
        const QString why = u"The default source %1 is not usable"_s.arg(QString::fromUtf8(d->sourceName));
        pa_threaded_mainloop_unlock(d->mainloop);
        throw noInput(why);
    }
    pa_threaded_mainloop_unlock(d->mainloop);

    if (!pa_sample_spec_valid(&targetSpec)) {
        d->teardown();
        throw AudioCaptureError(AudioCaptureError::Kind::formatCreationFailed, u"Invalid sample format"_s);
    }
}

void PulseAudioCapture::start(FramesHandler onFrames, FailureHandler onFailure)
{
    if (!d->context)
        throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"Not connected to a sound server"_s);

    pa_threaded_mainloop_lock(d->mainloop);
    d->stream = pa_stream_new(d->context, "Dictation", &targetSpec, nullptr);
    if (!d->stream) {
        pa_threaded_mainloop_unlock(d->mainloop);
        d->teardown();
        throw AudioCaptureError(AudioCaptureError::Kind::converterCreationFailed, u"No record stream"_s);
    }
    d->onFrames = std::move(onFrames);
    d->onFailure = std::move(onFailure);
    d->failureReported = false;
    d->pending.clear();
    pa_stream_set_state_callback(d->stream, &Private::streamChanged, d.get());
    pa_stream_set_read_callback(d->stream, &Private::streamRead, d.get());

    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(-1);
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentUsec, &targetSpec));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // Frames may arrive as soon as the stream connects: they count from here on.
    d->running = true;
    const bool ready = pa_stream_connect_record(d->stream, d->sourceName.constData(), &attributes, flags) >= 0 &&
                       d->waitFor([this] {
                           const auto state = pa_stream_get_state(d->stream);
                           return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                       }) &&
                       pa_stream_get_state(d->stream) == PA_STREAM_READY;
    if (!ready) {
        const QString why = u"The microphone stream could not start (%1)"_s.arg(d->errorText());
        d->running = false;
        pa_threaded_mainloop_unlock(d->mainloop);
        d->teardown();
        throw AudioCaptureError(AudioCaptureError::Kind::platform, why);
    }
    pa_threaded_mainloop_unlock(d->mainloop);
}

void PulseAudioCapture::stop()
{
    d->teardown();
}
