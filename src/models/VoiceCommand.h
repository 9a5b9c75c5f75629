#pragma once

#include "foundation/EnumTable.h"

#include <QString>
#include <optional>

/// A short utterance meant as an action rather than as text.
class VoiceCommand
{
public:
    enum class Kind {
        selfCorrection, ///< replace the latest insertion by `correctedText`
        undo,           ///< erase the latest insertion
        newLine,
        newParagraph,
        period,
        comma,
        questionMark,
        exclamationMark,
        colon,
        semicolon,
    };

    constexpr VoiceCommand(Kind kind) : m_kind(kind) {}
    static VoiceCommand selfCorrection(const QString &correctedText);

    Kind kind() const { return m_kind; }
    /// The replacement text of a self-correction; empty for every other kind.
    QString correctedText() const { return m_correctedText; }

    /// What an insertion command types: "\n", "\n\n", or the punctuation mark, full-width
    /// only when the dictation's language is exactly "zh". None for undo and self-correction.
    std::optional<QString> insertionText(const QString &language) const;

    /// Same kind and, for a self-correction, the same text.
    bool operator==(const VoiceCommand &other) const;

private:
    Kind m_kind;
    QString m_correctedText;
};

namespace VoiceCommands {

struct Row
{
    VoiceCommand::Kind value;
    /// The command's name, as the log shows it.
    QStringView rawValue;
    /// What the command types; empty for the commands that type nothing.
    QStringView text;
    /// The same in full width, for a dictation in "zh".
    QStringView zhText;
};

inline constexpr auto table = makeEnumTable<Row>({
    {VoiceCommand::Kind::selfCorrection, u"selfCorrection", u"", u""},
    {VoiceCommand::Kind::undo, u"undo", u"", u""},
    {VoiceCommand::Kind::newLine, u"newLine", u"\n", u"\n"},
    {VoiceCommand::Kind::newParagraph, u"newParagraph", u"\n\n", u"\n\n"},
    {VoiceCommand::Kind::period, u"period", u".", u"。"},
    {VoiceCommand::Kind::comma, u"comma", u",", u"，"},
    {VoiceCommand::Kind::questionMark, u"questionMark", u"?", u"？"},
    {VoiceCommand::Kind::exclamationMark, u"exclamationMark", u"!", u"！"},
    {VoiceCommand::Kind::colon, u"colon", u":", u"："},
    {VoiceCommand::Kind::semicolon, u"semicolon", u";", u"；"},
});

/// "selfCorrection", "undo", "newLine", ...
QString rawValue(VoiceCommand::Kind kind);
} // namespace VoiceCommands
