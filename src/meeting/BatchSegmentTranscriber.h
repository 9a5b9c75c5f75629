#pragma once

#include "meeting/ServiceReachability.h"
#include "meeting/StreamingAudioRecorder.h"
#include "models/TranscriptSegment.h"
#include "speech/TranscriptionService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

/// What becomes of a meeting's finished recorder segments. In batch mode each is transcribed
/// with speaker labels, one request per segment uploading the segment's own file; once the
/// speaker-labelling model is refused as not existing, the meeting's segments are transcribed
/// without labels by the transcription model. In live mode the latest is held back, and those
/// holding an utterance whose text has yet to come. Once the live service stopped hearing the
/// audio (a lost connection), what it certainly missed is transcribed in batches at once, and
/// the rest segment by segment as they end, once it has been away for reconnectGrace without a
/// session confirmed again; its queue is then dropped, so that no later session hears that audio
/// too. A session confirmed again hears from where its queue begins: only what lies before that
/// is transcribed, and what it heard is held until it has worked (it took that with it when lost
/// sooner). A failure worth another try (a time-out, a dropped or refused connection, a
/// 5xx or 429 answer) is tried twice more after a growing wait, unless the service gives no
/// answer at all (ServiceReachability): then every segment waiting is kept at once. A segment
/// that is not transcribed in the end keeps its audio in the meeting folder as a gap entry. No
/// segment file is removed before its audio was transcribed or kept, or was heard by the live
/// service; one that cannot be moved stays in the work folder, named in its gap entry. Main
/// thread.
class BatchSegmentTranscriber : public QObject
{
    Q_OBJECT
public:
    using FinishedSegment = StreamingAudioRecorder::FinishedSegment;
    /// Waits the given time; tests put in one that does not sleep.
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    /// Before the second and the third try.
    static constexpr std::array<std::chrono::milliseconds, 2> retryWaits{std::chrono::seconds(2),
                                                                         std::chrono::seconds(6)};
    /// Seconds of recording a lost live service has to confirm a session again before what it
    /// misses goes to batches: a reconnection after a drop takes a second or two.
    static constexpr double reconnectGrace = 5;

    /// One recorder segment and what it needs.
    struct Job
    {
        QString file;
        double startTime = 0; ///< in the meeting, seconds of recorded time
        double duration = 0;
        std::optional<QString> apiKey; ///< none: kept at once, "no OpenAI key"
        QString meetingDirectory;      ///< where its audio is kept when it is not transcribed
        /// With speaker labels; without them (or once the speaker-labelling model is refused),
        /// the transcription model transcribes it in `language` with the name hints as `prompt`.
        bool withSpeakers = true;
        QString language = QStringLiteral("auto");
        std::optional<QString> prompt;
        /// The file goes once transcribed; otherwise the caller removes it once the text is saved.
        bool removeWhenTranscribed = true;
    };

    struct Outcome
    {
        /// The reply's utterances, trimmed, empty ones left out, times in the meeting.
        QList<TranscriptSegment> segments;
        /// Set when the segment was not transcribed: the gap entry, and the failure's description.
        std::optional<TranscriptSegment> gap;
        QString failure;
        /// The speaker-labelling model was refused as not existing: transcribed without labels.
        bool speakersRefused = false;
    };

    /// Asks `reachability`, which outlives it, whether the service answers at all.
    explicit BatchSegmentTranscriber(ServiceReachability &reachability, QObject *parent = nullptr);
    /// Removes the segments still held.
    ~BatchSegmentTranscriber() override;

    void setWait(Wait wait);

    /// A new meeting, whose folder keeps what is not transcribed: what earlier meetings still
    /// deliver is dropped, and what they held is removed.
    void begin(const QString &meetingDirectory);
    /// Segments whose transcription is still running.
    int pending() const { return m_pending; }
    /// The service gave no answer at all when last asked: what is sent now is likely kept.
    bool networkGone() const { return m_reachability.isGone(); }

    /// Transcribes in the background with the stored OpenAI key (kept when there is none) and
    /// the name hints; the result comes as transcribed() or notTranscribed().
    void transcribe(const FinishedSegment &segment);

    /// Batch mode: every finished segment of `recorder` is transcribed; its live audio goes nowhere.
    void transcribeSegmentsOf(StreamingAudioRecorder &recorder);
    /// Live mode: a finished segment. `openSince`: where the earliest utterance begins whose text
    /// the live service has yet to give (none: every one came); what it covers is held too.
    void liveSegment(const FinishedSegment &segment, std::optional<double> openSince = std::nullopt);
    /// The live service stopped hearing the audio at `now` (a lost connection, or one not yet
    /// confirmed). It was hearing an utterance since `partialSince` whose text so far is
    /// `partial` (empty: none), and owed the text of what was said since `openSince` (none:
    /// nothing). `silentSince`: the connection went because the service had stopped answering,
    /// and nothing it was sent from there on was answered (its partial text included). What went
    /// with the connection is transcribed now; the partial text may stand for its own audio.
    void liveInterrupted(double now, double partialSince, const QString &partial, std::optional<double> openSince,
                         std::optional<double> silentSince = std::nullopt);
    /// Until a session confirmed again has worked and what was missed before it was taken (or
    /// the service is given up).
    bool isLiveInterrupted() const { return m_outage.has_value(); }
    /// Whether audio the service missed waits to be taken (it is away, or a session confirmed
    /// again began later than what was taken).
    bool liveOwes() const;
    /// A chunk went to the live service at `now`: one away for reconnectGrace has what it missed
    /// so far transcribed.
    void liveChunkSent(double now);
    /// The service confirmed a session again, which hears the audio from `heardFrom` on (its
    /// queue first). The partial text cut off by the lost connection comes back as a segment when
    /// nothing else went with the connection and no batch took its audio (none otherwise).
    std::optional<TranscriptSegment> liveReconfirmed(double heardFrom);
    /// The session confirmed again has stayed up long enough to count as working: what it heard
    /// is its own. One lost before that took what it was sent with it.
    void liveRecovered();
    /// The live service is gone: what it missed is transcribed, and so is every later segment.
    void liveLost();
    /// The live service closed without the text of what was said from `from` on: that is
    /// transcribed as when it is lost.
    void liveMissedSince(double from);
    /// Removes every held segment.
    void dropHeld();

    /// Never throws; the outcome says what became of the segment. `onRetry` hears of each wait.
    QCoro::Task<Outcome> transcribe(Job job, std::function<void(const QString &message)> onRetry = {});
    /// The audio of a gap entry of the meeting in `meetingDirectory`, kept in `file` (keptAudio),
    /// sent as its segment was, with the stored OpenAI key. The file stays where it is whatever
    /// comes back: the caller removes it once the text is saved.
    QCoro::Task<Outcome> transcribeAgain(TranscriptSegment gap, QString file, QString meetingDirectory,
                                         std::function<void(const QString &message)> onRetry = {});
    /// Where the audio of a gap entry is kept; none when none was kept or it is gone.
    static std::optional<QString> keptAudio(const TranscriptSegment &gap, const QString &meetingDirectory);
    /// What a person reads about a segment that was not transcribed: its gap entry's reason, when
    /// and where its audio is.
    static QString notTranscribedMessage(const TranscriptSegment &gap);

Q_SIGNALS:
    void transcribed(const QList<TranscriptSegment> &segments);
    /// The segment in `file` failed and is tried again after a wait; what a person may read about it.
    void retrying(const QString &file, const QString &message);
    /// A segment was not transcribed: its gap entry, and what a person may read about it.
    void notTranscribed(const TranscriptSegment &gap, const QString &message);
    /// The speaker-labelling model is no longer served: the meeting goes on without speaker
    /// labels. Once a meeting; what a person may read about it.
    void speakersUnavailable(const QString &message);
    /// What waits in the live service's queue up to `until` goes to batches: no session may hear
    /// it too.
    void liveQueueTaken(double until);
    /// The segment in `file` is through (after transcribed() or notTranscribed()).
    void finished(const QString &file);
    void pendingChanged(int count);

private:
    /// `heardLiveFrom`: what was said from there on is the live service's, which heard it.
    QCoro::Task<void> run(FinishedSegment segment, std::optional<double> heardLiveFrom = std::nullopt);
    /// One request for the job's audio: speaker-labelled, or one part with the whole text.
    static QCoro::Task<QList<TranscriptionService::DiarizedSegment>> requestParts(Job job, bool withSpeakers,
                                                                                  const RequestAbort *abort);
    /// The held segments with audio of the outage before `until` go to transcription, each but
    /// what was said from `heardLiveFrom` on; those that end before it began are let go. Whether
    /// one of them reached `until`.
    bool takeHeld(double until, std::optional<double> heardLiveFrom = std::nullopt);
    /// Away for longer than the grace: what the held segments hold of the outage goes to
    /// transcription, and the service's queue with it.
    void takeWhileAway();
    /// A session confirmed again: what it did not hear is taken as its segments end; then the
    /// outage is over.
    void settleOutage();
    void holdOnlyLatestWhileHeard();
    void setPending(int count);

    ServiceReachability &m_reachability;
    Wait m_wait;
    QString m_meetingDirectory;
    quint64 m_meeting = 0;
    int m_pending = 0;
    QList<FinishedSegment> m_held;

    /// Where a live service stopped hearing the recording, until what it missed was taken.
    struct LiveOutage
    {
        /// Where the audio begins that no batch has taken and no working session has heard.
        double from = 0;
        /// The loss.
        double at = 0;
        /// The partial text cut off, while it may still stand for its audio, and where that
        /// utterance began.
        QString partial{};
        double partialSince = 0;
        /// Where the audio of a session confirmed since begins: it heard all from there on.
        std::optional<double> heardFrom{};
        /// That session has worked.
        bool working = false;
    };
    std::optional<LiveOutage> m_outage;
    bool m_liveLost = false;
    bool m_speakersRefused = false;
    /// Held segments that end after this hold audio the live service has yet to give the text of.
    std::optional<double> m_liveOpenSince;
};
