#include "meeting/MeetingSummarizer.h"

#include "foundation/DecodingError.h"
#include "meeting/MeetingAudioFiles.h"
#include "models/ChatMessage.h"
#include "models/StrictJson.h"
#include "polish/ProviderFactory.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QStringList englishPrompt{
    u"You are a meeting notes assistant. Generate structured meeting minutes from the following transcript."_s,
    u""_s,
    u"Output JSON with these fields:"_s,
    u"- title: A brief summary of the meeting topic"_s,
    u"- keyPoints: 3-7 key points discussed"_s,
    u"- decisions: Decisions made during the meeting (if any)"_s,
    u"- actionItems: Action items with assignees where possible"_s,
    u""_s,
    u"Output ONLY the JSON, no additional text."_s,
};

const QStringList chinesePrompt{
    u"你是一个会议记录助手。根据以下会议转录文本，生成结构化的会议纪要。"_s,
    u""_s,
    u"请输出 JSON 格式，包含以下字段："_s,
    u"- title: 会议主题的简要概括"_s,
    u"- keyPoints: 3-7 个关键要点"_s,
    u"- decisions: 会议中做出的决定（如果有）"_s,
    u"- actionItems: 待办事项，尽可能标注负责人"_s,
    u""_s,
    u"仅输出 JSON，不要添加任何其他内容。"_s,
};

// Whole seconds, cut toward zero. A time that is not finite or lies far beyond any meeting
// would make the conversion to an integer undefined.
qint64 wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    return static_cast<qint64>(std::clamp(seconds, -1e15, 1e15));
}

} // namespace

QCoro::Task<MeetingSummary> MeetingSummarizer::summarize(QList<TranscriptSegment> segments, double duration,
                                                         std::optional<QString> apiKey, QString model,
                                                         std::optional<QString> nameHints)
{
    const QString transcript = buildTranscript(segments);
    const std::unique_ptr<LLMProvider> provider = ProviderFactory::current();
    const QString reply =
        co_await provider->complete(messages(segments, nameHints), std::move(model), std::move(apiKey));
    if (reply.isEmpty())
        throw SummaryError::emptyResponse();

    MeetingSummary summary = decodeReply(stripMarkdownCodeFences(reply));
    summary.date = QDateTime::currentDateTime();
    summary.duration = duration;
    summary.fullTranscript = transcript;
    co_return summary;
}

QList<ChatMessage> MeetingSummarizer::messages(const QList<TranscriptSegment> &segments,
                                               const std::optional<QString> &nameHints)
{
    const QString language = detectPrimaryLanguage(segments);
    QList<ChatMessage> list{{u"system"_s, systemPrompt(language)}};
    const QString hints = nameHints.value_or(QString()).trimmed();
    if (!hints.isEmpty())
        list.append({u"system"_s, nameHintsPrompt(language, hints)});
    list.append({u"user"_s, buildTranscript(segments)});
    return list;
}

QString MeetingSummarizer::buildTranscript(const QList<TranscriptSegment> &segments)
{
    QStringList lines;
    lines.reserve(segments.size());
    for (const TranscriptSegment &segment : segments) {
        const qint64 t = wholeSeconds(segment.startTime);
        lines << QString::asprintf("[%02lld:%02lld] ", t / 60, t % 60) +
                     (segment.gap ? notTranscribedNote(segment) : segment.text);
    }
    return lines.join(u'\n');
}

QString MeetingSummarizer::notTranscribedNote(const TranscriptSegment &gap)
{
    const QString stretch =
        MeetingAudioFiles::clockText(gap.startTime) + u"–"_s + MeetingAudioFiles::clockText(gap.endTime);
    const bool kept = gap.gap && gap.gap->audioFile;
    return u"(Not transcribed: "_s + stretch +
           (kept ? u"; its audio is kept with the meeting)"_s : u"; no audio of it was kept)"_s);
}

QString MeetingSummarizer::detectPrimaryLanguage(const QList<TranscriptSegment> &segments)
{
    // Of what was said: a stretch that was not transcribed has no language.
    const qsizetype said =
        std::count_if(segments.cbegin(), segments.cend(), [](const TranscriptSegment &s) { return !s.gap; });
    const qsizetype chinese = std::count_if(segments.cbegin(), segments.cend(),
                                            [](const TranscriptSegment &s) { return !s.gap && s.language == u"zh"_s; });
    // Strictly more than half; exactly half stays English.
    return 2 * chinese > said ? u"zh"_s : u"en"_s;
}

QString MeetingSummarizer::systemPrompt(const QString &language)
{
    return (language == u"zh"_s ? chinesePrompt : englishPrompt).join(u'\n');
}

QString MeetingSummarizer::nameHintsPrompt(const QString &language, const QString &hints)
{
    // The transcription may have heard these names differently; the minutes use this spelling.
    if (language == u"zh"_s)
        return u"会议中的人名和术语（转录文本可能拼写有误），在会议纪要中请严格按以下写法书写："_s + hints;
    return u"Names of people and terms in this meeting (the transcript may spell them differently); write them "
           u"exactly like this in the minutes: "_s +
           hints;
}

QString MeetingSummarizer::stripMarkdownCodeFences(const QString &text)
{
    QString cleaned = text.trimmed();
    if (cleaned.startsWith(u"```json"_s))
        cleaned.remove(0, 7);
    else if (cleaned.startsWith(u"```"_s))
        cleaned.remove(0, 3);
    if (cleaned.endsWith(u"```"_s))
        cleaned.chop(3);
    return cleaned.trimmed();
}

MeetingSummary MeetingSummarizer::decodeReply(const QString &cleaned)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(cleaned.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw SummaryError::parseError();
    const QJsonObject object = document.object();
    MeetingSummary summary;
    try {
        summary.title = StrictJson::requiredString(object, u"title"_s);
        summary.keyPoints = StrictJson::requiredStringList(object, u"keyPoints"_s);
        summary.decisions = StrictJson::requiredStringList(object, u"decisions"_s);
        summary.actionItems = StrictJson::requiredStringList(object, u"actionItems"_s);
    } catch (const DecodingError &) {
        // The user sees one message for every malformed reply; the decoder's detail adds nothing.
        throw SummaryError::parseError();
    }
    return summary;
}
