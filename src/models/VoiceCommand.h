#pragma once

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
