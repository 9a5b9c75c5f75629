#pragma once

#include "models/VoiceCommand.h"

#include <QString>

/// What the voice-command detector makes of a transcription.
class CommandDetectionResult
{
public:
    enum class Kind {
        text,             ///< ordinary text: `text()` is the transcription, unchanged and untrimmed
        command,          ///< `command()` says what to do
        inlineCorrection, ///< `text()` is the corrected text that replaces the whole transcription
    };

    static CommandDetectionResult text(const QString &text);
    static CommandDetectionResult command(const VoiceCommand &command);
    static CommandDetectionResult inlineCorrection(const QString &correctedText);

    Kind kind() const { return m_kind; }
    /// The text of `text` and `inlineCorrection`; empty for a command.
    QString text() const { return m_text; }
    /// The command of `command`; meaningless for the other kinds.
    VoiceCommand command() const { return m_command; }

    bool operator==(const CommandDetectionResult &other) const;

private:
    CommandDetectionResult(Kind kind, const QString &text, const VoiceCommand &command);

    Kind m_kind;
    QString m_text;
    VoiceCommand m_command;
};
