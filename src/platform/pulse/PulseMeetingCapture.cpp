#include "platform/pulse/PulseMeetingCapture.h"

#include "foundation/FileLogger.h"
#include "platform/pulse/FrameMixer.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseRecordStream.h"
#include "platform/pulse/PulseRunningApplications.h"

#include <QTimer>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <coroutine>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

/// Main-thread wake-ups. What the loop thread learns (a stream settled or ended, the server or
/// its streams changed) arrives here as a queued call of wake(), so a check on the main thread
/// and the wait that follows it cannot miss one. One coroutine waits at a time.
class PulseCaptureEvents : public QObject
{
    Q_OBJECT
public:
    PulseCaptureEvents()
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &PulseCaptureEvents::resume);
    }

    void wake()
    {
        Q_EMIT changed();
        resume();
    }

    /// co_await: until the next wake() or `timeout`.
    auto next(std::chrono::milliseconds timeout)
    {
        struct Awaiter
        {
            PulseCaptureEvents *events;
            std::chrono::milliseconds timeout;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiting)
            {
                events->m_waiting = waiting;
                events->m_timer.start(timeout);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this, timeout};
    }

Q_SIGNALS:
    void changed();

private:
    void resume()
    {
        m_timer.stop();
        if (const std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
            waiting.resume();
    }

    QTimer m_timer;
    std::coroutine_handle<> m_waiting;
};

namespace {

/// The key of the one stream of the microphone and of all applications.
constexpr quint32 singleStream = PA_INVALID_INDEX;

AudioCaptureError platformError(const QString &why)
{
    return AudioCaptureError(AudioCaptureError::Kind::platform, why);
}

} // namespace

struct PulseMeetingCapture::Private
{
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<PulseContext> pulse;
    std::shared_ptr<PulseRunningApplications> applications;
    PulseCaptureEvents events;
    QMetaObject::Connection serverConnection;

    // Main thread.
    quint64 session = 0;
    QString applicationId; ///< set while one application is captured
    /// Sink inputs (on a sink) whose stream ended: attached again only once they move.
    std::set<std::pair<quint32, quint32>> refused;
    quint64 refusedConnection = 0;

    // Below: the loop thread, or the lock held.
    struct Attachment
    {
        std::unique_ptr<PulseRecordStream> stream;
        quint32 sink = 0;
    };
    std::map<quint32, Attachment> streams;
    std::unique_ptr<FrameMixer> mixer;
    FramesHandler onFrames;
    FailureHandler onFailure;
    bool paused = false;
    bool started = false; ///< the single stream's end is a failure from now on
    bool failureReported = false;

    void wake() { QMetaObject::invokeMethod(&events, &PulseCaptureEvents::wake, Qt::QueuedConnection); }

    /// With the lock held.
    void begin(FramesHandler frames, FailureHandler failure)
    {
        onFrames = std::move(frames);
        onFailure = std::move(failure);
        mixer = std::make_unique<FrameMixer>(minimumChunk, maximumLag, [this](const float *samples, qsizetype count) {
            if (onFrames)
                onFrames(samples, count);
        });
        failureReported = false;
        started = false;
        paused = false;
    }

    /// With the lock held; the stream, or none (with the server's reason) when refused at once.
    PulseRecordStream *attach(pa_context *context, quint32 key, const QByteArray &device,
                              std::optional<quint32> sinkInput, quint32 sink, QString *error)
    {
        auto stream = std::make_unique<PulseRecordStream>(
            [this, key](const float *samples, qsizetype count) { mixer->push(key, samples, count); },
            [this, key](PulseRecordStream::State state) { streamChanged(key, state); });
        PulseRecordStream::Options options;
        options.name = "Meeting";
        options.device = device;
        options.monitorSinkInput = sinkInput;
        options.corked = paused;
        if (!stream->connect(context, options)) {
            *error = stream->errorText();
            return nullptr;
        }
        mixer->addInput(key);
        PulseRecordStream *raw = stream.get();
        streams[key] = {std::move(stream), sink};
        return raw;
    }

    /// The loop thread.
    void streamChanged(quint32 key, PulseRecordStream::State state)
    {
        if (state == PulseRecordStream::State::ended) {
            mixer->removeInput(key);
            // An application's streams come and go; only the one stream of the others fails.
            const auto found = streams.find(key);
            if (key == singleStream && started && !failureReported && found != streams.end()) {
                failureReported = true;
                if (onFailure)
                    onFailure(u"The sound capture stopped (%1)"_s.arg(found->second.stream->errorText()));
            }
        }
        wake();
    }

    /// Main thread: the streams of the captured application follow its sink inputs.
    void reattach()
    {
        if (applicationId.isEmpty())
            return;
        const PulseStreamDirectory::Listing listing = applications->directory()->listing();
        const bool current = applications->directory()->isCurrent();
        if (listing.connection != refusedConnection) {
            refused.clear();
            refusedConnection = listing.connection;
        }
        const QList<PulseStreamDirectory::SinkInput> wanted = applications->sinkInputsOf(applicationId, listing);
        const auto wantedSink = [&](quint32 index) -> std::optional<quint32> {
            for (const auto &input : wanted) {
                if (input.index == index)
                    return input.sink;
            }
            return std::nullopt;
        };
        pulse->withLock([&](pa_context *context) {
            for (auto it = streams.begin(); it != streams.end();) {
                const bool ended = it->second.stream->state() == PulseRecordStream::State::ended;
                const std::optional<quint32> sink = wantedSink(it->first);
                if (!ended && sink == it->second.sink) {
                    ++it;
                    continue;
                }
                if (ended)
                    refused.insert({it->first, it->second.sink});
                const QString what = sink && *sink != it->second.sink ? u"moved"_s : u"ended"_s;
                Log::info(u"[PulseMeetingCapture] Stream #%1 of %2 %3"_s.arg(it->first).arg(applicationId, what));
                mixer->removeInput(it->first);
                it = streams.erase(it);
            }
            if (!current || !PulseContext::isReady(context))
                return; // the next listing comes with the next connection
            for (const auto &input : wanted) {
                if (streams.count(input.index) || refused.count({input.index, input.sink}))
                    continue;
                const PulseStreamDirectory::Sink *sink = listing.sink(input.sink);
                if (!sink || sink->monitorSource.isEmpty())
                    continue;
                QString error;
                if (attach(context, input.index, sink->monitorSource, input.index, input.sink, &error)) {
                    Log::info(u"[PulseMeetingCapture] Recording stream #%1 of %2 on %3"_s.arg(input.index)
                                  .arg(applicationId, QString::fromUtf8(sink->name)));
                } else {
                    refused.insert({input.index, input.sink});
                    Log::error(u"[PulseMeetingCapture] Stream #%1 of %2 cannot be recorded: %3"_s.arg(input.index)
                                   .arg(applicationId, error));
                }
            }
        });
        for (auto it = refused.begin(); it != refused.end();) {
            const bool present = std::any_of(listing.sinkInputs.begin(), listing.sinkInputs.end(),
                                             [&](const auto &input) { return input.index == it->first; });
            it = present ? std::next(it) : refused.erase(it);
        }
    }

    /// Main thread: until `done` holds, a wake-up comes, the deadline passes or the capture is
    /// stopped (which throws).
    QCoro::Task<bool> waitFor(std::function<bool()> done, Clock::time_point deadline, quint64 startedSession)
    {
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                co_return false;
            co_await events.next(left);
            if (session != startedSession)
                throw platformError(u"The capture was stopped while it started"_s);
        }
        co_return true;
    }

    /// Main thread: the microphone or all applications, one stream on `device`.
    QCoro::Task<void> startSingle(QByteArray device, quint64 startedSession, Clock::time_point deadline)
    {
        PulseRecordStream *stream = nullptr;
        QString error;
        pulse->withLock([&](pa_context *context) {
            if (PulseContext::isReady(context))
                stream = attach(context, singleStream, device, std::nullopt, 0, &error);
            else
                error = u"not connected"_s;
        });
        if (!stream)
            throw platformError(u"The sound capture could not start (%1)"_s.arg(error));
        const auto state = [&] { return pulse->withLock([&](pa_context *) { return stream->state(); }); };
        const bool settled =
            co_await waitFor([&] { return state() != PulseRecordStream::State::connecting; }, deadline, startedSession);
        if (!settled) {
            pulse->checkResponsive(); // a hung server is dropped, so the next start learns it at once
            throw platformError(PulseContext::noAnswerText());
        }
        pulse->withLock([&](pa_context *) {
            if (stream->state() == PulseRecordStream::State::ready)
                started = true;
            else
                error = stream->errorText();
        });
        if (!started)
            throw platformError(u"The sound capture could not start (%1)"_s.arg(error));
    }
};

PulseMeetingCapture::PulseMeetingCapture(std::shared_ptr<PulseContext> pulse,
                                         std::shared_ptr<PulseRunningApplications> applications)
    : d(std::make_unique<Private>())
{
    d->pulse = std::move(pulse);
    d->applications = std::move(applications);
    // Emitted on the loop thread with its lock held; the destructor takes the lock to undo it.
    d->serverConnection = QObject::connect(
        d->pulse.get(), &PulseContext::snapshotChanged, &d->events, [this] { d->wake(); }, Qt::DirectConnection);
    QObject::connect(d->applications->directory().get(), &PulseStreamDirectory::changed, &d->events,
                     &PulseCaptureEvents::wake, Qt::QueuedConnection);
    QObject::connect(&d->events, &PulseCaptureEvents::changed, &d->events, [this] { d->reattach(); });
}

PulseMeetingCapture::~PulseMeetingCapture()
{
    stop();
    d->pulse->withLock([this](pa_context *) { QObject::disconnect(d->serverConnection); });
}

QCoro::Task<void> PulseMeetingCapture::start(AudioSource source, FramesHandler onFrames, FailureHandler onFailure)
{
    stop();
    const quint64 session = d->session;
    const auto deadline = Private::Clock::now() + startTimeout;
    try {
        d->pulse->withLock([&](pa_context *) { d->begin(std::move(onFrames), std::move(onFailure)); });
        // Right after launch the shared connection may still be on its way.
        co_await d->waitFor([this] { return d->pulse->snapshot().state != PulseContext::State::connecting; }, deadline,
                            session);
        const PulseContext::Snapshot server = d->pulse->snapshot();
        if (source.isMicrophone()) {
            co_await d->startSingle(PulseAudioCapture::microphoneSource(server), session, deadline);
            co_return;
        }
        if (server.state != PulseContext::State::ready)
            throw platformError(server.lastError.isEmpty() ? PulseContext::noAnswerText()
                                                           : u"No sound server (%1)"_s.arg(server.lastError));
        if (const std::optional<QString> id = source.bundleID()) {
            const auto directory = d->applications->directory();
            const bool listed = co_await d->waitFor([&] { return directory->isCurrent(); }, deadline, session);
            if (!listed) {
                d->pulse->checkResponsive();
                throw platformError(PulseContext::noAnswerText());
            }
            const QList<RunningApplication> running = d->applications->runningApplications();
            const bool isRunning = std::any_of(running.begin(), running.end(), [&](const RunningApplication &app) {
                return app.bundleIdentifier == id;
            });
            if (isRunning) {
                d->pulse->withLock([this](pa_context *) { d->started = true; });
                d->applicationId = *id;
                d->reattach();
                co_return;
            }
            Log::info(u"[PulseMeetingCapture] No running application has the id "_s + *id +
                      u"; recording all applications"_s);
        }
        const PulseContext::Snapshot now = d->pulse->snapshot();
        if (!now.defaultSink || now.defaultSink->monitorSource.isEmpty())
            throw AudioCaptureError(AudioCaptureError::Kind::noOutputDevice,
                                    now.defaultSink ? u"The default output has no monitor"_s
                                                    : u"The sound server has no default output"_s);
        co_await d->startSingle(now.defaultSink->monitorSource, session, deadline);
    } catch (...) {
        if (session == d->session)
            stop();
        throw;
    }
}

void PulseMeetingCapture::setPaused(bool paused)
{
    d->pulse->withLock([&](pa_context *) {
        d->paused = paused;
        for (auto &[key, attachment] : d->streams)
            attachment.stream->setCorked(paused);
        // What was held back for a full chunk belongs before the pause.
        if (paused && d->mixer)
            d->mixer->discardPending();
    });
}

void PulseMeetingCapture::stop()
{
    ++d->session;
    d->applicationId.clear();
    d->refused.clear();
    d->pulse->withLock([this](pa_context *) {
        d->streams.clear();
        d->mixer.reset();
        d->onFrames = nullptr;
        d->onFailure = nullptr;
        d->started = false;
        d->paused = false;
    });
}

#include "PulseMeetingCapture.moc"
