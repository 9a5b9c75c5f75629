#include "dictation/VoiceCommandDetector.h"

#include "foundation/Graphemes.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace VoiceCommandDetector {
namespace {

const QStringList undoPatterns{u"撤销"_s,       u"取消"_s,         u"删掉"_s,        u"删除"_s,
                               u"撤回"_s,       u"scratch that"_s, u"undo that"_s,   u"undo"_s,
                               u"never mind"_s, u"nevermind"_s,    u"delete that"_s, u"remove that"_s};
const QStringList correctionPrefixesCN{u"其实是"_s, u"不对是"_s, u"应该是"_s, u"改成"_s, u"更正为"_s};
const QStringList correctionPrefixesEN{u"actually "_s, u"i meant "_s, u"i mean "_s, u"correction "_s, u"no i meant "_s};
const QStringList inlineCorrectionMarkersCN{u"不对"_s, u"不是"_s, u"哦不"_s, u"啊不"_s};
const QStringList inlineCorrectionMarkersEN{u"no wait"_s, u"no actually"_s, u"sorry"_s,
                                            u"wait"_s,    u"actually no"_s, u"no no"_s};
const QStringList newLinePhrases{u"换行"_s, u"new line"_s, u"newline"_s};
const QStringList newParagraphPhrases{u"新段落"_s, u"new paragraph"_s, u"下一段"_s};

struct PunctuationPhrases
{
    VoiceCommand::Kind kind;
    QStringList phrases;
};
const QList<PunctuationPhrases> punctuation{
    {VoiceCommand::Kind::period, {u"句号"_s, u"period"_s, u"full stop"_s, u"句点"_s}},
    {VoiceCommand::Kind::comma, {u"逗号"_s, u"comma"_s}},
    {VoiceCommand::Kind::questionMark, {u"问号"_s, u"question mark"_s}},
    {VoiceCommand::Kind::exclamationMark, {u"感叹号"_s, u"叹号"_s, u"exclamation mark"_s, u"exclamation point"_s}},
    {VoiceCommand::Kind::colon, {u"冒号"_s, u"colon"_s}},
    {VoiceCommand::Kind::semicolon, {u"分号"_s, u"semicolon"_s}},
};

// QString::trimmed() takes every Unicode white space and line break, U+3000 included.
QString trimCommas(const QString &text, const QString &commas)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && commas.contains(text.at(start)))
        ++start;
    while (end > start && commas.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString cleanCorrection(const QString &rest, const QString &commas)
{
    return trimCommas(rest.trimmed(), commas).trimmed();
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// The first occurrence of `marker` standing as whole words, so "wait" never matches
// inside "awaiting": cutting there would drop what the user actually said.
qsizetype findWholeWord(const QString &text, const QString &marker)
{
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        const qsizetype end = at + marker.size();
        const bool startsWord = at == 0 || !isWordCharacter(text.at(at - 1));
        const bool endsWord = end == text.size() || !isWordCharacter(text.at(end));
        if (startsWord && endsWord)
            return at;
    }
    return -1;
}

std::optional<VoiceCommand> extractSelfCorrection(const QString &trimmed, const QString &lowered)
{
    for (const QString &prefix : correctionPrefixesCN) {
        if (!trimmed.startsWith(prefix))
            continue;
        const QString rest = trimmed.mid(prefix.size()).trimmed();
        if (!rest.isEmpty())
            return VoiceCommand::selfCorrection(rest);
    }
    for (const QString &prefix : correctionPrefixesEN) {
        if (!lowered.startsWith(prefix))
            continue;
        // Tested on the lowered text, cut from the original so the rest keeps its case.
        const QString rest = trimmed.mid(Graphemes::offsetOf(trimmed, Graphemes::count(prefix))).trimmed();
        if (!rest.isEmpty())
            return VoiceCommand::selfCorrection(rest);
    }
    return std::nullopt;
}

std::optional<QString> extractInlineCorrection(const QString &trimmed, const QString &lowered)
{
    for (const QString &marker : inlineCorrectionMarkersCN) {
        const qsizetype at = trimmed.indexOf(marker);
        if (at < 0)
            continue;
        const QString rest = cleanCorrection(trimmed.mid(at + marker.size()), u"，,、"_s);
        if (!rest.isEmpty())
            return rest;
    }
    for (const QString &marker : inlineCorrectionMarkersEN) {
        const qsizetype at = findWholeWord(lowered, marker);
        if (at < 0)
            continue;
        // Carried over in user-perceived characters; offsetOf never goes past the end even
        // when lower-casing changed the length.
        const qsizetype characters = Graphemes::count(lowered.left(at + marker.size()));
        const QString rest = cleanCorrection(trimmed.mid(Graphemes::offsetOf(trimmed, characters)), u","_s);
        if (!rest.isEmpty())
            return rest;
    }
    return std::nullopt;
}

} // namespace

CommandDetectionResult detect(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString lowered = trimmed.toLower();

    if (undoPatterns.contains(lowered))
        return CommandDetectionResult::command(VoiceCommand::Kind::undo);
    if (const auto correction = extractSelfCorrection(trimmed, lowered))
        return CommandDetectionResult::command(*correction);
    if (const auto corrected = extractInlineCorrection(trimmed, lowered))
        return CommandDetectionResult::inlineCorrection(*corrected);
    if (newLinePhrases.contains(lowered))
        return CommandDetectionResult::command(VoiceCommand::Kind::newLine);
    if (newParagraphPhrases.contains(lowered))
        return CommandDetectionResult::command(VoiceCommand::Kind::newParagraph);
    for (const PunctuationPhrases &entry : punctuation)
        if (entry.phrases.contains(lowered))
            return CommandDetectionResult::command(entry.kind);
    return CommandDetectionResult::text(text);
}

} // namespace VoiceCommandDetector
