#pragma once

#include "meeting/BatchSegmentTranscriber.h"
#include "meeting/KeptAudio.h"
#include "meeting/LiveTranscriptionSession.h"
#include "meeting/MeetingMinutes.h"
#include "meeting/ServiceReachability.h"
#include "meeting/StreamingAudioRecorder.h"
#include "models/AudioSource.h"
#include "models/MeetingState.h"
#include "models/MeetingSummary.h"
#include "models/TranscriptSegment.h"
#include "models/TranscriptionMode.h"
#include "speech/live/RealtimeTranscriptionProvider.h"
#include "speech/live/RealtimeTranscriptionProviderType.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// Runs one meeting at a time: creates its folder, records the microphone or application audio
/// and turns it into transcript segments, live (every finished utterance of a streaming
/// service) or in batches (every finished recorder segment sent to the speaker-labelled cloud
/// transcription); on a lost live connection it falls back to batches. Audio that could not be
/// transcribed is kept in the folder with a gap entry in the transcript; a live connection that
/// was lost for longer than its service can hold the audio has that stretch transcribed in
/// batches. Ending stops the recording, waits for the segment transcriptions still running, and
/// makes the minutes of what was transcribed with the chat service (or a plain summary), saying
/// which stretches were not, saved into the folder, which is then named after them.
///
/// One instance for the process, owned by the settings window's controller; views observe it
/// through the properties below, every write of which is signalled (also one that repeats the
/// value). No operation throws: failures land in `errorMessage` and the log. Main thread.
class MeetingSessionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MeetingState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QList<TranscriptSegment> segments READ segments NOTIFY segmentsChanged)
    Q_PROPERTY(std::optional<MeetingSummary> summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(AudioSource audioSource READ audioSource WRITE setAudioSource NOTIFY audioSourceChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> information READ information NOTIFY informationChanged)
    Q_PROPERTY(TranscriptionMode transcriptionMode READ transcriptionMode WRITE setTranscriptionMode NOTIFY
                   transcriptionModeChanged)
    Q_PROPERTY(QString currentStreamingText READ currentStreamingText NOTIFY currentStreamingTextChanged)
    Q_PROPERTY(StreamingAudioRecorder *audioRecorder READ audioRecorder CONSTANT)
    Q_PROPERTY(RealtimeTranscriptionProvider *realtimeProvider READ realtimeProvider NOTIFY realtimeProviderChanged)
    Q_PROPERTY(std::optional<QString> meetingDirectory READ meetingDirectory NOTIFY meetingDirectoryChanged)
    Q_PROPERTY(std::optional<QDateTime> meetingStartDate READ meetingStartDate NOTIFY meetingStartDateChanged)
    Q_PROPERTY(int pendingTranscriptions READ pendingTranscriptions NOTIFY pendingTranscriptionsChanged)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged)
    Q_PROPERTY(bool isTranscribingAgain READ isTranscribingAgain NOTIFY isTranscribingAgainChanged)
public:
    /// Makes the live service of a type (tests point it at a double); the manager owns the result.
    using RealtimeProviderFactory = LiveTranscriptionSession::ProviderFactory;

    /// Recorder segment lengths around these bases, in seconds.
    static constexpr double batchSegmentBase = 45;
    static constexpr double realtimeSegmentBase = 10;

    /// A manager with no meeting and its own recorder on the installed meeting capture.
    explicit MeetingSessionManager(QObject *parent = nullptr);
    /// A manager over a given recorder (tests).
    explicit MeetingSessionManager(std::unique_ptr<StreamingAudioRecorder> recorder, QObject *parent = nullptr);
    /// Stops a running recording quietly and closes a live session.
    ~MeetingSessionManager() override;

    /// idle, recording, paused, summarizing, completed.
    MeetingState state() const { return m_state; }
    /// The transcript so far, in time order (TranscriptSegment::insertInTimeOrder), as the
    /// transcript file and the minutes have it. Replaced whole (emptied) by a start and a reset
    /// (segmentsChanged); grown one at a time, at the end (segmentAppended) or, for a segment
    /// that begins before the last, at its place (segmentsChanged).
    const QList<TranscriptSegment> &segments() const { return m_segments; }
    /// The minutes of the meeting that ended last: from the chat service, or a plain summary
    /// (title "Meeting", no analysis) when there is no key or that road failed.
    const std::optional<MeetingSummary> &summary() const { return m_summary; }
    /// What the next start records. Written by the meeting page while idle.
    AudioSource audioSource() const { return m_audioSource; }
    void setAudioSource(const AudioSource &source);
    /// The last failure to show, before, during or after a meeting; cleared by a start that
    /// created its folder and by resetForNewMeeting(). While the transcript file is behind, the
    /// message that says so comes first, until the file holds the whole transcript again.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    /// How the meeting goes on where that is no failure (without speaker labels); cleared with
    /// errorMessage.
    const std::optional<QString> &information() const { return m_information; }
    /// Live or batch. Written by the meeting page while idle; the fallback switches it to batch.
    TranscriptionMode transcriptionMode() const { return m_transcriptionMode; }
    void setTranscriptionMode(TranscriptionMode mode);
    /// The live service's partial text of the utterance in progress.
    const QString &currentStreamingText() const { return m_currentStreamingText; }
    /// Owned, never replaced: its elapsed time and level are the meeting's clock and meter.
    StreamingAudioRecorder *audioRecorder() const { return m_audioRecorder.get(); }
    /// The live service of the current meeting (kept, disconnected, after it ended); null in
    /// batch mode and after a reset. Owned.
    RealtimeTranscriptionProvider *realtimeProvider() const { return m_live.provider(); }
    /// The current meeting's folder; its new path once the minutes gave it a title.
    const std::optional<QString> &meetingDirectory() const { return m_meetingDirectory; }
    /// When startMeeting() created the folder.
    const std::optional<QDateTime> &meetingStartDate() const { return m_meetingStartDate; }
    /// Recorder segments of the current meeting whose transcription is still running.
    int pendingTranscriptions() const { return m_batch.pending(); }
    /// From a start's first step until the meeting records or the start failed; the state is
    /// still idle, and another start is refused.
    bool isStarting() const { return m_starting; }
    /// Gap entries of the meeting whose audio is kept: what transcribeAgain() would send.
    int keptGaps() const;
    /// While transcribeAgain() runs.
    bool isTranscribingAgain() const { return m_transcribingAgain; }

    /// Only from idle and not while starting: key check, folder, recorder segment length,
    /// transcription path, recording. Ends in recording, or in idle with errorMessage set.
    QCoro::Task<void> startMeeting();
    /// Only from recording.
    void pauseMeeting();
    /// Only from paused.
    void resumeMeeting();
    /// Only from recording or paused: stops the recording, waits for the segment
    /// transcriptions still running (each bounded by its request's deadline), then makes and
    /// saves the minutes. Returns once the state is completed.
    QCoro::Task<void> endMeeting();
    /// Back to the initial values (source microphone, mode batch), whatever the state; the
    /// results of the earlier meeting still running are dropped when they arrive.
    void resetForNewMeeting();
    /// Only in completed, with kept gaps: sends the audio of each again (KeptAudio). What comes
    /// back takes the gap's place in time order, and the audio file is removed once the
    /// transcript file holds its text; a gap that fails again stays, with its new reason. Then
    /// the minutes are made again from the whole transcript, and the folder named after them. The
    /// state stays completed.
    QCoro::Task<void> transcribeAgain();
    /// Only while idle and not starting: the meeting in `directory`, which keeps audio that was
    /// not transcribed (KeptAudio::find()), becomes the meeting that ended last (its transcript,
    /// its minutes, completed), and its kept audio is transcribed again as transcribeAgain() does.
    /// A transcript that cannot be read is said in errorMessage, and the state stays idle.
    QCoro::Task<void> transcribeKeptAudio(QString directory);

    /// For quitting: ends a recording or paused meeting, or waits for one being summarized,
    /// and returns once it is completed or `limit` has passed. True when no meeting is left
    /// running; the ending goes on in the background when the limit passed first.
    QCoro::Task<bool> finishMeeting(std::chrono::milliseconds limit);

    /// Tests: how live services are made; null restores the real ones.
    void setRealtimeProviderFactory(RealtimeProviderFactory factory);
    /// Tests: how a failed segment transcription waits before its next try; null restores it.
    void setRetryWait(BatchSegmentTranscriber::Wait wait);
    /// Tests: shorter recorder segments than batchSegmentBase and realtimeSegmentBase.
    void setSegmentBases(double batch, double live);
    /// Tests: how soon a request without a reply has the service asked whether it answers at
    /// all, and how long that may take.
    void setReachabilityTimes(ServiceReachability::Times times);

Q_SIGNALS:
    void stateChanged(MeetingState state);
    /// The list was replaced as a whole (emptied), or a segment came in before its end; views
    /// rebuild.
    void segmentsChanged();
    /// One segment was appended at the end of segments(); views append without rebuilding.
    void segmentAppended(const TranscriptSegment &segment);
    void summaryChanged();
    void audioSourceChanged();
    void errorMessageChanged();
    void informationChanged();
    void transcriptionModeChanged(TranscriptionMode mode);
    void currentStreamingTextChanged(const QString &text);
    void realtimeProviderChanged();
    void meetingDirectoryChanged();
    void meetingStartDateChanged();
    void pendingTranscriptionsChanged(int count);
    void isStartingChanged(bool starting);
    void isTranscribingAgainChanged(bool running);

protected:
    // Every write of a published property goes through these; protected so that a test double
    // of the meeting page can put the manager into any state.
    void setState(MeetingState state);
    void setSegments(QList<TranscriptSegment> segments);
    /// Adds a segment at its place in time order.
    void appendSegment(const TranscriptSegment &segment);
    void setSummary(std::optional<MeetingSummary> summary);
    void setErrorMessage(std::optional<QString> message);
    void setInformation(std::optional<QString> information);
    void setCurrentStreamingText(const QString &text);
    void setMeetingDirectory(std::optional<QString> directory);
    void setMeetingStartDate(std::optional<QDateTime> date);

private:
    using FinishedSegment = StreamingAudioRecorder::FinishedSegment;

    /// Batch transcriptions of held audio leave out what the live service already wrote down.
    void storeTranscribed(const QList<TranscriptSegment> &segments);
    void setStarting(bool starting);
    /// Adds to the list and, with a folder, to its transcript file.
    void storeSegment(const TranscriptSegment &segment);
    /// Appends `appended` to the transcript file, or writes the whole list when there is none or
    /// a write failed before; a failure is shown once.
    void saveTranscript(const TranscriptSegment *appended);
    /// A gap entry, with its message shown.
    void storeGap(const TranscriptSegment &gap, const QString &message);
    /// The notice of the segment in `file` that waits for another try, shown until it is through.
    void showRetryNotice(const QString &file, const QString &message);
    /// The segment in `file` is through: its notice goes (another still waiting shows instead).
    void retryNoticeDone(const QString &file);
    /// errorMessage: the transcript's failure, then the latest other message.
    void publishMessage();
    void setTranscribingAgain(bool running);
    /// Makes a meeting the current one (a new one, one opened from its folder, or none): what the
    /// one before still delivers is dropped, and its messages go. Its tag.
    quint64 takeMeeting(const std::optional<QString> &directory, const std::optional<QDateTime> &startDate,
                        const QList<TranscriptSegment> &segments, const std::optional<MeetingSummary> &summary);

    MeetingState m_state = MeetingState::idle;
    QList<TranscriptSegment> m_segments;
    std::optional<MeetingSummary> m_summary;
    AudioSource m_audioSource = AudioSource::microphone();
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_information;
    TranscriptionMode m_transcriptionMode = TranscriptionMode::batch;
    QString m_currentStreamingText;
    std::unique_ptr<StreamingAudioRecorder> m_audioRecorder;
    std::optional<QString> m_meetingDirectory;
    std::optional<QDateTime> m_meetingStartDate;
    bool m_starting = false;
    ServiceReachability m_reachability;
    /// Over m_reachability, so declared after it.
    BatchSegmentTranscriber m_batch{m_reachability};
    /// Over the recorder and m_batch, so declared after them.
    LiveTranscriptionSession m_live;
    /// Over m_batch, so declared after it.
    KeptAudio m_kept;
    MeetingMinutes m_minutes{m_reachability};
    /// Where the recorder writes its segment files for the current meeting.
    QString m_workFolder;
    /// A write of the transcript file failed; the next one writes it whole.
    bool m_transcriptBehind = false;
    /// What errorMessage says of that failure until the file has caught up.
    std::optional<QString> m_transcriptFailure;
    /// The latest message but that one.
    std::optional<QString> m_notice;
    /// The notices of the segments waiting for another try, by their files, oldest first.
    QList<QPair<QString, QString>> m_retryNotices;
    /// The recorded time of the meeting that ended last, for minutes made again.
    double m_duration = 0;
    bool m_transcribingAgain = false;
    struct SegmentBases
    {
        double batch = batchSegmentBase;
        double live = realtimeSegmentBase;
    } m_segmentBases;

    /// Tags every result of a meeting; a reset or a new start moves it on, so late results of
    /// an earlier meeting are dropped.
    quint64 m_meeting = 0;
};
