#include "platform/pulse/PulseAudioCapture.h"

#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseRecordStream.h"

#include <QByteArray>
#include <QString>

#include <pulse/pulseaudio.h>

using namespace Qt::StringLiterals;

namespace {

const pa_sample_spec targetSpec = {PA_SAMPLE_FLOAT32LE, 16000, 1};

} // namespace

struct PulseAudioCapture::Private
{
    std::shared_ptr<PulseContext> pulse;
    QByteArray sourceName;

    // Below: the loop thread, or the mainloop lock held.
    std::unique_ptr<PulseRecordStream> stream;
    FramesHandler onFrames;
    FailureHandler onFailure;
    bool started = false; ///< start() has returned: a failure goes to the handler
    bool failureReported = false;

    void streamChanged(PulseRecordStream::State state)
    {
        if (state == PulseRecordStream::State::ended && started && !failureReported) {
            failureReported = true;
            if (onFailure)
                onFailure(u"The microphone stopped delivering audio (%1)"_s.arg(stream->errorText()));
        }
        pulse->wakeWaiters();
    }

    /// With the lock held. Leaves nothing behind; no handler runs afterwards.
    void release()
    {
        started = false;
        stream.reset();
        onFrames = nullptr;
        onFailure = nullptr;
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

QByteArray PulseAudioCapture::microphoneSource(const PulseContext::Snapshot &server)
{
    const auto noInput = [](const QString &why) {
        return AudioCaptureError(AudioCaptureError::Kind::noInputDevice, why);
    };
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
    return source.name;
}

void PulseAudioCapture::open()
{
    stop();
    if (!d->pulse)
        throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"No sound server"_s);
    d->sourceName = microphoneSource(d->pulse->snapshot());
}

void PulseAudioCapture::start(FramesHandler onFrames, FailureHandler onFailure)
{
    if (!d->pulse || d->sourceName.isEmpty())
        throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"Not connected to a sound server"_s);

    d->pulse->withLock([&](pa_context *context) {
        if (!PulseContext::isReady(context))
            throw AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"The sound server went away"_s);
        d->onFrames = std::move(onFrames);
        d->onFailure = std::move(onFailure);
        d->failureReported = false;
        // Frames may arrive as soon as the stream connects: they count from here on.
        d->stream = std::make_unique<PulseRecordStream>(
            [this](const float *samples, qsizetype frames) {
                if (d->onFrames)
                    d->onFrames(samples, frames);
            },
            [this](PulseRecordStream::State state) { d->streamChanged(state); });
        PulseRecordStream::Options options;
        options.name = "Dictation";
        options.device = d->sourceName;
        options.fragment = fragment;
        PulseRecordStream *stream = d->stream.get();
        const bool connecting = stream->connect(context, options);
        const bool settled =
            connecting &&
            d->pulse->waitLocked([stream] { return stream->state() != PulseRecordStream::State::connecting; },
                                 startTimeout);
        if (settled && stream->state() == PulseRecordStream::State::ready) {
            d->started = true;
            return;
        }
        QString why;
        if (connecting && !settled) {
            why = PulseContext::noAnswerText();
            // If it hangs, the shared connection is dropped and made anew, so the next key-down
            // learns it at once.
            d->pulse->checkResponsive();
        } else {
            why = u"The microphone stream could not start (%1)"_s.arg(stream->errorText());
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
