#pragma once

#include "meeting/SummaryError.h"
#include "models/ChatMessage.h"
#include "models/MeetingSummary.h"
#include "models/TranscriptSegment.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

/// Turns a finished meeting's transcript into minutes through the chat service chosen for
/// polishing. Static functions without state; summarize() is awaited on the main thread.
class MeetingSummarizer
{
public:
    MeetingSummarizer() = delete;

    using SummaryError = ::SummaryError;

    /// Sends the timestamped transcript with a system prompt in the meeting's main language
    /// to ProviderFactory::current() and decodes the reply strictly. A gap entry among
    /// `segments` (a stretch that was not transcribed) is a line that says so, at its time, in
    /// the request and in the minutes' transcript. `apiKey` may be absent
    /// for a provider that needs none. `nameHints` (the meeting's names and terms, as the
    /// person typed them) go in a second system message asking for that spelling; blank hints
    /// send none. The minutes' date is the moment the reply was read.
    /// Throws the chat service's own errors unchanged (LLMStructurer::LLMError, NetworkError,
    /// DecodingError) or SummaryError.
    static QCoro::Task<MeetingSummary> summarize(QList<TranscriptSegment> segments, double duration,
                                                 std::optional<QString> apiKey, QString model,
                                                 std::optional<QString> nameHints = std::nullopt);

    /// The message list of a summary request: the system prompt, the name hints' message when
    /// there are hints, then the transcript.
    static QList<ChatMessage> messages(const QList<TranscriptSegment> &segments,
                                       const std::optional<QString> &nameHints);
    /// What the minutes say in the place of a gap entry: its stretch, and whether its audio is
    /// kept.
    static QString notTranscribedNote(const TranscriptSegment &gap);

private:
    static QString buildTranscript(const QList<TranscriptSegment> &segments);
    static QString detectPrimaryLanguage(const QList<TranscriptSegment> &segments);
    static QString systemPrompt(const QString &language);
    static QString nameHintsPrompt(const QString &language, const QString &hints);
    static QString stripMarkdownCodeFences(const QString &text);
    static MeetingSummary decodeReply(const QString &cleaned);
};
