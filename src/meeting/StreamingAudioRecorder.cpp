#include "meeting/StreamingAudioRecorder.h"

#include "foundation/FileLogger.h"
#include "foundation/FileWriteError.h"
#include "foundation/RecordingNames.h"
#include "foundation/WavFileWriter.h"
#include "meeting/MeetingAudioFiles.h"
#include "platform/Backends.h"
#include "platform/MeetingAudioCapture.h"
#include "platform/MonotonicClock.h"
#include "platform/RunningApplications.h"
#include "speech/live/LiveAudioChunk.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QtEndian>
#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

using Kind = StreamingAudioRecorder::StreamingRecordingError::Kind;

/// The recorder's own failures: the capture failure each stands for, and what the user reads.
struct ErrorRow
{
    Kind kind;
    AudioCaptureError::Kind capture;
    QStringView description;
};
constexpr ErrorRow errorRows[] = {
    {Kind::noInputDevice, AudioCaptureError::Kind::noInputDevice,
     u"No audio input device available — check the sound server's input source"},
    {Kind::formatCreationFailed, AudioCaptureError::Kind::formatCreationFailed,
     u"Failed to create target audio format"},
    {Kind::converterCreationFailed, AudioCaptureError::Kind::converterCreationFailed,
     u"Failed to create audio converter"},
    {Kind::noDisplayFound, AudioCaptureError::Kind::noOutputDevice,
     u"No audio output device found for system audio capture — check the sound server"},
    {Kind::screenCaptureNotAvailable, AudioCaptureError::Kind::notAvailable,
     u"Screen capture is not available on this system"},
};

QString descriptionOf(Kind kind)
{
    for (const ErrorRow &row : errorRows) {
        if (row.kind == kind)
            return row.description.toString();
    }
    return {};
}

/// From inside a catch handler: the capture's error as the recorder's own, or unchanged.
[[noreturn]] void rethrowAsRecordingError(const AudioCaptureError &error)
{
    for (const ErrorRow &row : errorRows) {
        if (row.capture == error.kind()) {
            Log::debug(u"[StreamingAudioRecorder] "_s + error.errorDescription());
            throw StreamingAudioRecorder::StreamingRecordingError(row.kind);
        }
    }
    throw; // the sound server's own error
}

/// Shortest form with at least one fractional digit: 10 -> "10.0", 40.5 -> "40.5".
QString seconds(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += u".0"_s;
    return text;
}

} // namespace

StreamingAudioRecorder::StreamingRecordingError::StreamingRecordingError(Kind kind)
    : UserFacingError(descriptionOf(kind)), m_kind(kind)
{
}

StreamingAudioRecorder::StreamingAudioRecorder(QObject *parent)
    : StreamingAudioRecorder(Backends::installed()->meetingAudioCapture(), parent)
{
}

StreamingAudioRecorder::StreamingAudioRecorder(std::unique_ptr<MeetingAudioCapture> capture, QObject *parent)
    : QObject(parent), m_capture(std::move(capture))
{
    m_timer.setInterval(clockInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { Q_EMIT elapsedTimeChanged(currentElapsedTime()); });
    m_applicationTimer.setInterval(applicationCheckInterval);
    connect(&m_applicationTimer, &QTimer::timeout, this, &StreamingAudioRecorder::checkApplication);
}

StreamingAudioRecorder::~StreamingAudioRecorder()
{
    clearRecording();
}

void StreamingAudioRecorder::configureSegmentDuration(double base)
{
    m_baseSegmentDuration = base;
    m_minSegmentDuration = base - std::max(0.1 * base, 1.0);
    m_maxSegmentDuration = base + std::max(0.1 * base, 2.0);
    Log::info(u"[StreamingAudioRecorder] Segment duration configured: base="_s + seconds(base) + u"s, min="_s +
              seconds(m_minSegmentDuration) + u"s, max="_s + seconds(m_maxSegmentDuration) + u"s"_s);
}

QCoro::Task<void> StreamingAudioRecorder::startRecording(AudioSource source)
{
    if (m_isRecording || m_starting)
        throw std::logic_error("startRecording() while recording");
    m_starting = true;
    const auto started = qScopeGuard([this] { m_starting = false; });
    const quint64 session = ++m_session;
    m_clock = Backends::installed()->clock;
    m_recordingStart.reset();
    m_pauseStart.reset();
    m_totalPause = {};
    // The first segment begins before the clock starts, at 0.
    createNewSegmentFile();
    m_recordingStart = m_clock->now();

    m_source = source;
    try {
        co_await startCapture(session);
    } catch (const AudioCaptureError &error) {
        clearRecording();
        rethrowAsRecordingError(error);
    } catch (...) {
        clearRecording();
        throw;
    }

    setIsPaused(false);
    setIsRecording(true);
    m_timer.start();
    watchApplication();
    if (source.isMicrophone())
        Log::info(u"[StreamingAudioRecorder] Microphone recording started"_s);
    else if (const auto id = source.bundleID())
        Log::info(u"[StreamingAudioRecorder] System audio recording started for app: "_s + *id);
    else
        Log::info(u"[StreamingAudioRecorder] System audio recording started (all apps)"_s);
}

QCoro::Task<void> StreamingAudioRecorder::startCapture(quint64 session)
{
    auto onFrames = [this, session](const float *samples, qsizetype count) {
        AudioBuffer buffer;
        buffer.samples.assign(samples, samples + count);
        QMetaObject::invokeMethod(
            this, [this, session, buffer = std::move(buffer)] { handleFrames(session, buffer); }, Qt::QueuedConnection);
    };
    auto onFailure = [this, session](const QString &message) {
        QMetaObject::invokeMethod(
            this,
            [this, session, message] {
                if (session != m_session || !m_isRecording)
                    return;
                Log::error(u"[StreamingAudioRecorder] Capture stopped: "_s + message);
                Q_EMIT captureFailed(message);
                restartCapture(session);
            },
            Qt::QueuedConnection);
    };
    // Called apart from the co_await: GCC 12 destroys a temporary made inside one twice.
    QCoro::Task<void> starting = m_capture->start(m_source, std::move(onFrames), std::move(onFailure));
    co_await std::move(starting);
}

QCoro::Task<void> StreamingAudioRecorder::restartCapture(quint64 session)
{
    const QPointer<StreamingAudioRecorder> self(this);
    const auto current = [&] { return self && session == m_session && m_isRecording; };
    // The sound server may be restarting, or the device coming back: the meeting goes on.
    while (current()) {
        co_await QCoro::sleepFor(captureRetryInterval);
        if (!current())
            co_return;
        m_capture->stop();
        try {
            co_await startCapture(session);
        } catch (const std::exception &) {
            continue;
        }
        if (!current()) {
            if (self && session == m_session)
                m_capture->stop();
            co_return;
        }
        m_capture->setPaused(m_isPaused);
        const double at = currentElapsedTime();
        Log::info(u"[StreamingAudioRecorder] Capture started again at "_s + QString::asprintf("%.1fs", at));
        Q_EMIT captureNotice(
            u"The sound capture stopped and started again at %1; nothing was recorded in between."_s.arg(
                MeetingAudioFiles::clockText(at)));
        co_return;
    }
}

void StreamingAudioRecorder::watchApplication()
{
    m_watchedApplication.reset();
    const std::optional<QString> id = m_source.bundleID();
    if (!id)
        return;
    // Only an application that runs is captured alone (otherwise all of them are).
    for (const RunningApplication &application : Backends::installed()->runningApplications->runningApplications()) {
        if (application.bundleIdentifier == id) {
            m_watchedApplication = WatchedApplication{*id, application.localizedName.value_or(*id), true};
            m_applicationTimer.start();
            return;
        }
    }
}

void StreamingAudioRecorder::checkApplication()
{
    if (!m_watchedApplication || !m_isRecording)
        return;
    const QList<RunningApplication> running = Backends::installed()->runningApplications->runningApplications();
    const bool isRunning = std::any_of(running.begin(), running.end(), [this](const RunningApplication &application) {
        return application.bundleIdentifier == m_watchedApplication->id;
    });
    if (isRunning == m_watchedApplication->running)
        return;
    m_watchedApplication->running = isRunning;
    const QString name = u"\u201C"_s + m_watchedApplication->name + u"\u201D"_s;
    Log::info(u"[StreamingAudioRecorder] "_s + m_watchedApplication->id +
              (isRunning ? u" is running again"_s : u" quit"_s));
    Q_EMIT captureNotice(isRunning ? name + u" is running again: its sound is recorded again."_s
                                   : name + u" quit: its sound is not recorded until it starts again."_s);
}

void StreamingAudioRecorder::pauseRecording()
{
    if (!m_isRecording || m_isPaused)
        return;
    m_pauseStart = m_clock->now();
    setIsPaused(true);
    m_capture->setPaused(true);
    m_timer.stop();
    Log::info(u"[StreamingAudioRecorder] Recording paused"_s);
}

void StreamingAudioRecorder::resumeRecording()
{
    if (!m_isRecording || !m_isPaused)
        return;
    if (m_pauseStart)
        m_totalPause += m_clock->now() - *m_pauseStart;
    m_pauseStart.reset();
    setIsPaused(false);
    m_capture->setPaused(false);
    m_timer.start();
    Log::info(u"[StreamingAudioRecorder] Recording resumed"_s);
}

void StreamingAudioRecorder::stopRecording()
{
    if (!m_isRecording)
        return;
    finalizeCurrentSegment(false);
    clearRecording();
    setIsRecording(false);
    setIsPaused(false);
    setAveragePower(0);
    Q_EMIT elapsedTimeChanged(0);
    Log::info(u"[StreamingAudioRecorder] Recording stopped"_s);
}

double StreamingAudioRecorder::elapsedTime() const
{
    return m_isRecording ? currentElapsedTime() : 0;
}

std::optional<QByteArray> StreamingAudioRecorder::float32ToInt16PCM(const AudioBuffer &buffer)
{
    return LiveAudioChunk::float32ToInt16PCM(buffer.samples);
}

void StreamingAudioRecorder::handleFrames(quint64 session, const AudioBuffer &buffer)
{
    if (session != m_session || !m_isRecording || m_isPaused)
        return;
    const double decibels = AudioBuffer::decibels(buffer.samples.data(), buffer.frameLength());
    setAveragePower(float(AudioBuffer::levelOfDecibels(decibels)));
    writeBufferToSegment(buffer, decibels);
}

void StreamingAudioRecorder::writeBufferToSegment(const AudioBuffer &buffer, double decibels)
{
    const qsizetype frames = buffer.frameLength();
    if (!m_segmentFile && m_segmentWritingFailed)
        retrySegmentFile(frames);
    bool stored = false;
    if (m_segmentFile) {
        stored = m_segmentFile->write(buffer.samples.data(), frames);
        if (stored)
            m_segmentFrameCount += quint32(frames);
        else
            segmentWritingFailed(u"Failed to write to segment file: "_s + m_segmentFile->errorString());
    }
    // The live path goes on while no segment file can be written.
    if (m_onAudioBuffer)
        m_onAudioBuffer(buffer);
    if (!stored || !m_segmentFile)
        return;

    if (decibels < silenceThresholdDB)
        m_consecutiveSilentFrames += quint32(frames);
    else
        m_consecutiveSilentFrames = 0;
    const double length = double(m_segmentFrameCount) / AudioBuffer::sampleRate;
    if (length >= m_maxSegmentDuration ||
        (length >= m_minSegmentDuration && m_consecutiveSilentFrames >= silenceFrameCount)) {
        if (m_segmentWritingFailed) {
            m_segmentWritingFailed = false;
            Log::info(u"[StreamingAudioRecorder] Segment files are written again"_s);
        }
        finalizeCurrentSegment(true);
    }
}

void StreamingAudioRecorder::finalizeCurrentSegment(bool openNext)
{
    if (!m_segmentFile || m_segmentFrameCount == 0)
        return;
    const bool complete = m_segmentFile->finish();
    m_segmentFile.reset();
    const QString path = std::exchange(m_segmentFilePath, QString());
    const double startTime = m_segmentStartTime;
    double length = double(m_segmentFrameCount) / AudioBuffer::sampleRate;
    // The header could not be rewritten (disk full): it is made from what the file holds.
    if (!complete) {
        if (const std::optional<double> repaired = MeetingAudioFiles::repairHeader(path))
            length = *repaired;
        else
            Log::error(u"[StreamingAudioRecorder] Could not complete the header of "_s + path);
    }
    Log::info(u"[StreamingAudioRecorder] Segment ready: "_s +
              QString::asprintf("%.1fs at offset %.1fs (%lld bytes)", length, startTime, QFileInfo(path).size()));
    // The file is handed over as it is: read into memory it would be some 3 MB a batch segment.
    if (!QFileInfo::exists(path))
        Log::error(u"[StreamingAudioRecorder] Failed to read segment WAV data: the file "_s + path + u" is gone"_s);
    else if (m_onSegmentReady)
        m_onSegmentReady({path, startTime, length});
    else
        QFile::remove(path);
    if (!openNext || !m_isRecording || m_segmentFile)
        return;
    try {
        createNewSegmentFile();
    } catch (const FileWriteError &error) {
        segmentWritingFailed(u"Failed to create new segment file: "_s + error.errorDescription());
    }
}

void StreamingAudioRecorder::createNewSegmentFile()
{
    const double startTime = currentElapsedTime();
    const QString name = RecordingNames::meetingSegment(startTime);
    // Empty when the folder is gone: the file would land in the working directory.
    const QString folder = m_segmentFolder.isEmpty() ? QDir::tempPath() : m_segmentFolder;
    if (folder.isEmpty())
        throw FileWriteError(FileWriteError::Operation::save, name, u"The temporary folder does not exist"_s);
    const QString path = QDir(folder).filePath(name);
    auto writer = std::make_unique<WavFileWriter>(AudioBuffer::sampleRate);
    if (!writer->open(path)) {
        const QString reason = writer->errorString();
        writer.reset();
        QFile::remove(path); // created, but its header could not be written
        throw FileWriteError(FileWriteError::Operation::save, path, reason);
    }
    m_segmentFile = std::move(writer);
    m_segmentFilePath = path;
    m_segmentFrameCount = 0;
    m_consecutiveSilentFrames = 0;
    m_segmentStartTime = startTime;
}

void StreamingAudioRecorder::discardSegmentFile()
{
    m_segmentFile.reset();
    if (!m_segmentFilePath.isEmpty())
        QFile::remove(std::exchange(m_segmentFilePath, QString()));
    m_segmentFrameCount = 0;
    m_consecutiveSilentFrames = 0;
}

void StreamingAudioRecorder::segmentWritingFailed(const QString &message)
{
    if (!m_segmentWritingFailed)
        Log::error(u"[StreamingAudioRecorder] "_s + message);
    m_segmentWritingFailed = true;
    m_framesSinceFailure = 0;
    // What the segment holds so far is still handed on; the next file waits for a retry.
    finalizeCurrentSegment(false);
    discardSegmentFile();
}

void StreamingAudioRecorder::retrySegmentFile(qsizetype frames)
{
    m_framesSinceFailure += frames;
    if (m_framesSinceFailure < AudioBuffer::sampleRate)
        return;
    m_framesSinceFailure = 0;
    try {
        createNewSegmentFile();
    } catch (const FileWriteError &) {
        // Said once already; the failure counts as over once a whole segment is written.
    }
}

void StreamingAudioRecorder::clearRecording()
{
    // Once the capture has stopped no handler runs; what is queued carries an old session.
    m_capture->stop();
    ++m_session;
    discardSegmentFile();
    m_timer.stop();
    m_applicationTimer.stop();
    m_watchedApplication.reset();
    m_recordingStart.reset();
    m_pauseStart.reset();
    m_totalPause = {};
    m_segmentWritingFailed = false;
    m_framesSinceFailure = 0;
}

double StreamingAudioRecorder::currentElapsedTime() const
{
    if (!m_recordingStart || !m_clock)
        return 0;
    const std::chrono::nanoseconds now = m_clock->now();
    std::chrono::nanoseconds paused = m_totalPause;
    if (m_pauseStart)
        paused += now - *m_pauseStart;
    return std::chrono::duration<double>(now - *m_recordingStart - paused).count();
}

void StreamingAudioRecorder::setIsRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged(recording);
}

void StreamingAudioRecorder::setIsPaused(bool paused)
{
    if (paused == m_isPaused)
        return;
    m_isPaused = paused;
    Q_EMIT isPausedChanged(paused);
}

void StreamingAudioRecorder::setAveragePower(float power)
{
    if (power == m_averagePower)
        return;
    m_averagePower = power;
    Q_EMIT averagePowerChanged(power);
}
