#include "meeting/MeetingSessionManager.h"

MeetingSessionManager::MeetingSessionManager(QObject *parent)
    : MeetingSessionManager(std::make_unique<StreamingAudioRecorder>(), parent)
{
}

MeetingSessionManager::MeetingSessionManager(std::unique_ptr<StreamingAudioRecorder> recorder, QObject *parent)
    : QObject(parent), m_audioRecorder(std::move(recorder))
{
}

MeetingSessionManager::~MeetingSessionManager() = default;

void MeetingSessionManager::setAudioSource(const AudioSource &source)
{
    m_audioSource = source;
    Q_EMIT audioSourceChanged();
}

void MeetingSessionManager::setTranscriptionMode(TranscriptionMode mode)
{
    m_transcriptionMode = mode;
    Q_EMIT transcriptionModeChanged(mode);
}

QCoro::Task<void> MeetingSessionManager::startMeeting()
{
    co_return;
}

void MeetingSessionManager::pauseMeeting() {}

void MeetingSessionManager::resumeMeeting() {}

QCoro::Task<void> MeetingSessionManager::endMeeting()
{
    co_return;
}

void MeetingSessionManager::resetForNewMeeting() {}

QCoro::Task<bool> MeetingSessionManager::finishMeeting(std::chrono::milliseconds)
{
    co_return true;
}

void MeetingSessionManager::setRealtimeProviderFactory(RealtimeProviderFactory factory)
{
    m_providerFactory = std::move(factory);
}

void MeetingSessionManager::setState(MeetingState state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

void MeetingSessionManager::setSegments(QList<TranscriptSegment> segments)
{
    m_segments = std::move(segments);
    Q_EMIT segmentsChanged();
}

void MeetingSessionManager::appendSegment(const TranscriptSegment &segment)
{
    m_segments.append(segment);
    Q_EMIT segmentAppended(segment);
}

void MeetingSessionManager::setSummary(std::optional<MeetingSummary> summary)
{
    m_summary = std::move(summary);
    Q_EMIT summaryChanged();
}

void MeetingSessionManager::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void MeetingSessionManager::setCurrentStreamingText(const QString &text)
{
    m_currentStreamingText = text;
    Q_EMIT currentStreamingTextChanged(text);
}

void MeetingSessionManager::setMeetingDirectory(std::optional<QString> directory)
{
    m_meetingDirectory = std::move(directory);
    Q_EMIT meetingDirectoryChanged();
}

void MeetingSessionManager::setMeetingStartDate(std::optional<QDateTime> date)
{
    m_meetingStartDate = std::move(date);
    Q_EMIT meetingStartDateChanged();
}
