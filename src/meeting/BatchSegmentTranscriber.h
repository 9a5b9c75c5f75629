#pragma once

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
/// without labels by the transcription model. In live mode
/// the latest is held back, and every one since the live service stopped hearing the audio
/// (a lost connection, or one not yet confirmed): once its session works again (has stayed up
/// for a while) with all of it in its queue and no text owed they are let go, otherwise they are
/// transcribed in batches. A failure worth another try
/// (a time-out, a dropped or refused connection, a 5xx or 429 answer) is tried twice more after
/// a growing wait; a segment that is not transcribed in the end keeps its audio in the meeting
/// folder as a gap entry. No segment file is removed before its audio was transcribed or kept,
/// or was heard by the live service; one that cannot be moved stays in the work folder, named in
/// its gap entry. Main thread.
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

    explicit BatchSegmentTranscriber(QObject *parent = nullptr);
    /// Removes the segments still held.
    ~BatchSegmentTranscriber() override;

    void setWait(Wait wait);

    /// A new meeting, whose folder keeps what is not transcribed: what earlier meetings still
    /// deliver is dropped, and what they held is removed.
    void begin(const QString &meetingDirectory);
    /// Segments whose transcription is still running.
    int pending() const { return m_pending; }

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
    /// and nothing it was sent from there on was answered (its partial text included). Until its
    /// session works again every segment is held.
    void liveInterrupted(double now, double partialSince, const QString &partial, std::optional<double> openSince,
                         std::optional<double> silentSince = std::nullopt);
    bool isLiveInterrupted() const { return m_outage.has_value(); }
    /// Whether the service is known to have lost text or audio since it stopped hearing: what it
    /// missed is transcribed in batches once it works again.
    bool liveOutageOwes() const;
    /// A chunk went to the live service at `now`; `queued`: it waits in the service's queue for
    /// a confirmed session.
    void liveChunkSent(double now, bool queued);
    /// The service confirmed a session again. The partial text cut off by the lost connection
    /// comes back as a segment when the service owes nothing else (none when there was none).
    std::optional<TranscriptSegment> liveReconfirmed();
    /// The service's session has stayed up long enough to count as working: when its queue held
    /// everything sent meanwhile and it owes no text, the held segments are let go; otherwise
    /// what it missed is transcribed (of the segment under way, what was said before now).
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
    /// The segment in `file` is through (after transcribed() or notTranscribed()).
    void finished(const QString &file);
    void pendingChanged(int count);

private:
    /// `heardLiveFrom`: what was said from there on is the live service's, which works again.
    QCoro::Task<void> run(FinishedSegment segment, std::optional<double> heardLiveFrom = std::nullopt);
    /// One request for the job's audio: speaker-labelled, or one part with the whole text.
    static QCoro::Task<QList<TranscriptionService::DiarizedSegment>> requestParts(Job job, bool withSpeakers);
    /// The held segments that end after where the outage began go to transcription.
    void releaseHeld();
    void holdOnlyLatestWhileHeard();
    void setPending(int count);

    Wait m_wait;
    QString m_meetingDirectory;
    quint64 m_meeting = 0;
    int m_pending = 0;
    QList<FinishedSegment> m_held;

    /// Where a live service stopped hearing the recording, until its session works again.
    struct LiveOutage
    {
        /// Where the audio begins whose text may not come: the utterance the service was hearing
        /// or owed the text of at the first loss, or that moment itself.
        double from = 0;
        /// The first loss, and the partial text it cut off with where that utterance began.
        double at = 0;
        QString partial{};
        double partialSince = 0;
        /// A session was confirmed since the last loss.
        bool confirmedAgain = false;
        /// Text the service owed went with a connection.
        bool owed = false;
        /// Chunks queued since the last confirmation; more than the service holds were queued.
        qsizetype queued = 0;
        bool overflowed = false;
        double lastChunk = 0;
    };
    std::optional<LiveOutage> m_outage;
    bool m_liveLost = false;
    bool m_speakersRefused = false;
    /// Held segments that end after this hold audio the live service has yet to give the text of.
    std::optional<double> m_liveOpenSince;
    /// A segment that began before this recorded time holds audio the service missed.
    double m_transcribeBefore = 0;
    /// The live service works again from the moment its missed audio went to transcription: what
    /// was said after it is heard live, and the segment under way then leaves it out.
    bool m_liveAgain = false;
};
