#include "dictation/AudioRecorder.h"

#include "foundation/FileLogger.h"
#include "foundation/RecordingNames.h"
#include "foundation/WavFileWriter.h"
#include "platform/AudioCapture.h"
#include "platform/Backends.h"
#include "platform/MonotonicClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString descriptionOf(AudioRecorder::RecordingError::Kind kind)
{
    using Kind = AudioRecorder::RecordingError::Kind;
    switch (kind) {
    case Kind::noInputDevice:
        return u"No audio input device available — check the sound server's input source"_s;
    case Kind::formatCreationFailed:
        return u"Failed to create target audio format"_s;
    case Kind::converterCreationFailed:
        return u"Failed to create audio converter"_s;
    }
    return {};
}

[[noreturn]] void rethrowAsRecordingError(const AudioCaptureError &error)
{
    using Kind = AudioRecorder::RecordingError::Kind;
    switch (error.kind()) {
    case AudioCaptureError::Kind::noInputDevice:
        Log::debug(u"[AudioRecorder] No input: "_s + QString::fromUtf8(error.what()));
        throw AudioRecorder::RecordingError(Kind::noInputDevice);
    case AudioCaptureError::Kind::formatCreationFailed:
        throw AudioRecorder::RecordingError(Kind::formatCreationFailed);
    case AudioCaptureError::Kind::converterCreationFailed:
        throw AudioRecorder::RecordingError(Kind::converterCreationFailed);
    case AudioCaptureError::Kind::noOutputDevice:
    case AudioCaptureError::Kind::notAvailable:
    case AudioCaptureError::Kind::platform:
        break;
    }
    throw; // the sound server's own error, unchanged
}

} // namespace

AudioRecorder::RecordingError::RecordingError(Kind kind) : UserFacingError(descriptionOf(kind)), m_kind(kind) {}

AudioRecorder::AudioRecorder(QObject *parent) : AudioRecorder(Backends::installed()->audioCapture(), parent) {}

AudioRecorder::AudioRecorder(std::unique_ptr<AudioCapture> capture, QObject *parent)
    : QObject(parent), m_capture(std::move(capture))
{
}

AudioRecorder::~AudioRecorder()
{
    endCapture();
    if (m_writer)
        m_writer->finish();
}

int AudioRecorder::removeLeftoverRecordings()
{
    const QDir folder(QDir::tempPath());
    int removed = 0;
    int failed = 0;
    for (const QFileInfo &file : folder.entryInfoList(RecordingNames::wildcards(RecordingNames::Kind::dictation),
                                                      QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        // The temporary folder may be shared: another user's files, and files named like ours by
        // another program, are theirs.
        const std::optional<RecordingNames::Recognised> name = RecordingNames::recognise(file.fileName());
        if (file.ownerId() != ::getuid() || !name || name->kind != RecordingNames::Kind::dictation)
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
        else
            ++failed;
    }
    if (removed > 0)
        Log::info(u"[AudioRecorder] Removed %1 recording(s) left by an earlier run"_s.arg(removed));
    if (failed > 0)
        Log::error(u"[AudioRecorder] Could not remove %1 recording(s) left by an earlier run in %2"_s.arg(failed).arg(
            folder.path()));
    return removed;
}

QString AudioRecorder::startRecording()
{
    if (m_isRecording)
        throw std::logic_error("startRecording() while recording");

    try {
        m_capture->open();
    } catch (const AudioCaptureError &error) {
        rethrowAsRecordingError(error);
    }

    const QString path = QDir(QDir::tempPath()).filePath(RecordingNames::dictation());
    auto writer = std::make_unique<WavFileWriter>(AudioBuffer::sampleRate);
    if (!writer->open(path)) {
        m_capture->stop();
        throw std::runtime_error(QStringLiteral("Could not create the recording file %1: %2")
                                     .arg(path, writer->errorString())
                                     .toStdString());
    }

    const quint64 session = ++m_session;
    m_lastLevelPost = {};
    m_speech = {};
    m_writer = std::move(writer);
    try {
        m_capture->start(
            [this, session](const float *samples, qsizetype count) { handleFrames(session, samples, count); },
            [this, session](const QString &message) {
                QMetaObject::invokeMethod(
                    this, [this, session, message] { handleFailure(session, message); }, Qt::QueuedConnection);
            });
    } catch (const AudioCaptureError &error) {
        discardFile(path);
        rethrowAsRecordingError(error);
    } catch (...) {
        discardFile(path);
        throw;
    }

    m_capturing = true;
    m_filePath = path;
    m_clock = Backends::installed()->clock;
    m_startTime = m_clock->now();
    setIsRecording(true);
    Log::info(u"[AudioRecorder] Recording started → "_s + QFileInfo(path).fileName());
    return path;
}

AudioRecorder::StopResult AudioRecorder::stopRecording()
{
    StopResult result;
    result.duration = recordingDuration();
    endCapture();
    result.speech = m_speech;
    if (m_writer) {
        m_writer->finish();
        m_writer.reset();
        result.url = m_filePath;
    }
    m_filePath.clear();
    m_clock.reset();
    ++m_session; // levels still queued from the audio thread are stale now
    setIsRecording(false);
    setAveragePower(0);
    setOnAudioBuffer(nullptr);
    Log::info(u"[AudioRecorder] Recording stopped — duration: "_s + QString::asprintf("%.1f", result.duration) +
              u"s"_s);
    return result;
}

void AudioRecorder::setOnAudioBuffer(AudioBufferHandler handler)
{
    auto shared = handler ? std::make_shared<const AudioBufferHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_handlerMutex);
    m_onAudioBuffer = std::move(shared);
}

double AudioRecorder::recordingDuration() const
{
    if (!m_clock)
        return 0;
    return std::chrono::duration<double>(m_clock->now() - m_startTime).count();
}

std::optional<double> AudioRecorder::level(const float *samples, qsizetype count)
{
    if (!samples || count <= 0)
        return std::nullopt;
    return AudioBuffer::levelOfDecibels(AudioBuffer::decibels(samples, count));
}

void AudioRecorder::handleFrames(quint64 session, const float *samples, qsizetype count)
{
    if (const auto power = level(samples, count)) {
        m_latestLevel.store(*power);
        // At most one wake of the main thread per interval. The last call in flight publishes
        // whatever level is latest when it runs; while capturing, the next buffer is never more
        // than a few milliseconds away, so a level held back here goes out with it.
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastLevelPost >= levelInterval && *power != m_averagePowerSeen.load()) {
            m_lastLevelPost = now;
            ++m_levelPostsInFlight;
            QMetaObject::invokeMethod(
                this, [this, session, value = *power] { publishLevel(session, value); }, Qt::QueuedConnection);
        }
    }
    if (count <= 0)
        return;
    // Write errors are not fatal: the buffer is still handed on.
    m_writer->write(samples, count);
    m_speech.add(samples, count);

    std::shared_ptr<const AudioBufferHandler> handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_onAudioBuffer;
    }
    if (handler) {
        AudioBuffer buffer;
        buffer.samples.assign(samples, samples + count);
        (*handler)(buffer);
    }
}

void AudioRecorder::publishLevel(quint64 session, double posted)
{
    // Calls queued up behind a busy main thread each keep the level they were sent with.
    const bool last = --m_levelPostsInFlight == 0;
    if (session == m_session && m_isRecording)
        setAveragePower(last ? m_latestLevel.load() : posted);
}

void AudioRecorder::handleFailure(quint64 session, const QString &message)
{
    if (session != m_session || !m_capturing)
        return;
    Log::error(u"[AudioRecorder] Recording interrupted — "_s + message);
    endCapture();
    // Keep what was recorded as a complete file; stopRecording() still returns it.
    if (m_writer)
        m_writer->finish();
    Q_EMIT recordingFailed(message);
}

void AudioRecorder::discardFile(const QString &path)
{
    // The caller never learns this file's name, so nobody else would remove it.
    m_capture->stop();
    m_writer.reset();
    QFile::remove(path);
}

void AudioRecorder::endCapture()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    m_capture->stop();
}

void AudioRecorder::setAveragePower(double power)
{
    m_averagePowerSeen = power;
    if (power == m_averagePower)
        return;
    m_averagePower = power;
    Q_EMIT averagePowerChanged(power);
}

void AudioRecorder::setIsRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged(recording);
}
