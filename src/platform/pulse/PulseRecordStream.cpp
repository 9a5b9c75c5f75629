#include "platform/pulse/PulseRecordStream.h"

#include <pulse/pulseaudio.h>

#include <cstring>

namespace {

const pa_sample_spec targetSpec = {PA_SAMPLE_FLOAT32LE, 16000, 1};

} // namespace

PulseRecordStream::PulseRecordStream(FramesHandler onFrames, StateHandler onState)
    : m_onFrames(std::move(onFrames)), m_onState(std::move(onState))
{
}

PulseRecordStream::~PulseRecordStream() = default;

bool PulseRecordStream::connect(pa_context *context, const Options &options)
{
    m_context = context;
    if (!context)
        return false;
    // PipeWire mixes a stereo source down to mono by adding its channels (+3 dB: loud speech
    // goes past full scale) unless the stream asks for a normalised mix, which PulseAudio gives
    // anyway.
    const PulseHandle<pa_proplist> properties(pa_proplist_new());
    pa_proplist_sets(properties.get(), "channelmix.normalize", "true");
    m_stream.reset(pa_stream_new_with_proplist(context, options.name, &targetSpec, nullptr, properties.get()));
    if (!m_stream)
        return false;
    if (options.monitorSinkInput && pa_stream_set_monitor_stream(m_stream.get(), *options.monitorSinkInput) < 0)
        return false;
    pa_stream_set_state_callback(m_stream.get(), &PulseRecordStream::streamChanged, this);
    pa_stream_set_read_callback(m_stream.get(), &PulseRecordStream::streamRead, this);

    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(-1);
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize =
        std::uint32_t(pa_usec_to_bytes(pa_usec_t(options.fragment.count()) * PA_USEC_PER_MSEC, &targetSpec));
    int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE;
    if (options.corked)
        flags |= PA_STREAM_START_CORKED;
    return pa_stream_connect_record(m_stream.get(), options.device.constData(), &attributes,
                                    pa_stream_flags_t(flags)) >= 0;
}

PulseRecordStream::State PulseRecordStream::state() const
{
    if (!m_stream)
        return State::ended;
    const pa_stream_state_t state = pa_stream_get_state(m_stream.get());
    if (state == PA_STREAM_READY)
        return State::ready;
    return PA_STREAM_IS_GOOD(state) ? State::connecting : State::ended;
}

QString PulseRecordStream::errorText() const
{
    return QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN));
}

void PulseRecordStream::setCorked(bool corked)
{
    if (state() == State::ended)
        return;
    const PulseHandle<pa_operation> operation(pa_stream_cork(m_stream.get(), corked ? 1 : 0, nullptr, nullptr));
}

void PulseRecordStream::streamChanged(pa_stream *, void *userdata)
{
    auto *self = static_cast<PulseRecordStream *>(userdata);
    if (self->m_onState)
        self->m_onState(self->state());
}

void PulseRecordStream::streamRead(pa_stream *stream, size_t, void *userdata)
{
    auto *self = static_cast<PulseRecordStream *>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        if (data) { // a hole (no data, some bytes) is dropped
            const auto *begin = static_cast<const char *>(data);
            self->m_bytes.insert(self->m_bytes.end(), begin, begin + bytes);
        }
        pa_stream_drop(stream);
    }
    const size_t whole = self->m_bytes.size() / sizeof(float);
    if (whole == 0)
        return;
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the stream delivers little-endian floats");
    self->m_frames.resize(whole);
    std::memcpy(self->m_frames.data(), self->m_bytes.data(), whole * sizeof(float));
    self->m_bytes.erase(self->m_bytes.begin(), self->m_bytes.begin() + qsizetype(whole * sizeof(float)));
    if (self->m_onFrames)
        self->m_onFrames(self->m_frames.data(), qsizetype(whole));
}
