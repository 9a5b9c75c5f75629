#include "platform/pulse/PulseAudioCapture.h"

#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseHandles.h"

#include <QByteArray>
#include <QString>

#include <pulse/pulseaudio.h>

#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr pa_usec_t fragmentUsec = 10 * PA_USEC_PER_MSEC;

const pa_sample_spec targetSpec = {PA_SAMPLE_FLOAT32LE, 16000, 1};

} // namespace

struct PulseAudioCapture::Private
{
    std::shared_ptr<PulseContext> pulse;
    QByteArray sourceName;

    // Below: the loop thread, or the mainloop lock held.
    PulseHandle<pa_stream> stream;
    FramesHandler onFrames;
    FailureHandler onFailure;
    bool delivering = false; ///< frames count from the connect on
    bool started = false;    ///< start() has returned: a failure goes to the handler
    bool failureReported = false;
    std::vector<char> pending; ///< bytes of a frame split across two reads
    std::vector<float> frames;

    QString errorText() const
    {
        pa_context *context = pulse->contextLocked();
        return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
    }

    void reportFailure(const QString &message)
    {
        if (!started || failureReported)
            return;
        failureReported = true;
        if (onFailure)
            onFailure(message);
    }

    static void streamChanged(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<Private *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            self->reportFailure(u"The microphone stopped delivering audio (%1)"_s.arg(self->errorText()));
        self->pulse->wakeWaiters();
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
        if (delivering && onFrames)
            onFrames(frames.data(), qsizetype(whole));
    }

    /// With the lock held. Leaves nothing behind; no handler runs afterwards.
    void release()
    {
        delivering = false;
        started = false;
        stream.reset();
        onFrames = nullptr;
        onFailure = nullptr;
        pending.clear();
    }
};

PulseAudioCapture::PulseAudioCapture(std::shared_ptr<PulseContext> pulse) : d(std::make_unique<Private>())
{
    d->pulse = std::move(pulse);
}

PulseAudioCapture::~PulseAudioCapture()
{
    stop();
}

void PulseAudioCapture::open()
{
    stop();
    const auto noInput = [](const QString &why) {
        return AudioCaptureError(AudioCaptureError::Kind::noInputDevice, why);
    };
    if (!d->pulse)
        throw noInput(u"No sound server"_s);
    const PulseContext::Snapshot server = d->pulse->snapshot();
    if (server.state != PulseContext::State::ready)
        throw noInput(server.lastError.isEmpty() ? u"No sound server"_s
                                                 : u"No sound server (%1)"_s.arg(server.lastError));
    if (!server.defaultSource)
        throw noInput(u"The sound server has no default source"_s);
    const PulseContext::SourceInfo &source = *server.defaultSource;
    if (source.isMonitor)
        throw noInput(u"The default source %1 is a monitor of %2, not a microphone"_s.arg(
            QString::fromUtf8(source.name), QString::fromUtf8(source.monitorOfSink)));
    if (source.rate == 0 || source.channels == 0)
        throw noInput(u"The default source %1 is not usable"_s.arg(QString::fromUtf8(source.name)));
    if (!pa_sample_spec_valid(&targetSpec))
        throw AudioCaptureError(AudioCaptureError::Kind::formatCreationFailed, u"Invalid sample format"_s);
    d->sourceName = source.name;
}

void PulseAudioCapture::start(FramesHandler onFrames, FailureHandler onFailure)
{
    if (!d->pulse || d->sourceName.isEmpty())
        throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"Not connected to a sound server"_s);

    d->pulse->withLock([&](pa_context *context) {
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"The sound server went away"_s);
        d->stream.reset(pa_stream_new(context, "Dictation", &targetSpec, nullptr));
        if (!d->stream)
            throw AudioCaptureError(AudioCaptureError::Kind::converterCreationFailed, u"No record stream"_s);
        d->onFrames = std::move(onFrames);
        d->onFailure = std::move(onFailure);
        d->failureReported = false;
        d->pending.clear();
        pa_stream_set_state_callback(d->stream.get(), &Private::streamChanged, d.get());
        pa_stream_set_read_callback(d->stream.get(), &Private::streamRead, d.get());

        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(-1);
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentUsec, &targetSpec));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // Frames may arrive as soon as the stream connects: they count from here on.
        d->delivering = true;
        pa_stream *stream = d->stream.get();
        const bool connecting = pa_stream_connect_record(stream, d->sourceName.constData(), &attributes, flags) >= 0;
        const bool settled = connecting && d->pulse->waitLocked(
                                               [stream] {
                                                   const auto state = pa_stream_get_state(stream);
                                                   return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                                               },
                                               startTimeout);
        if (settled && pa_stream_get_state(stream) == PA_STREAM_READY) {
            d->started = true;
            return;
        }
        QString why;
        if (connecting && !settled) {
            why = u"The sound server did not answer. Check that PulseAudio or PipeWire is running, then try again."_s;
            // If it hangs, the shared connection is dropped and made anew, so the next key-down
            // learns it at once.
            d->pulse->checkResponsive();
        } else {
            why = u"The microphone stream could not start (%1)"_s.arg(d->errorText());
        }
        d->release();
        throw AudioCaptureError(AudioCaptureError::Kind::platform, why);
    });
}

void PulseAudioCapture::stop()
{
    if (!d->pulse)
        return;
    d->pulse->withLock([this](pa_context *) { d->release(); });
}
