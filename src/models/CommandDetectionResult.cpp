#include "models/CommandDetectionResult.h"

CommandDetectionResult::CommandDetectionResult(Kind kind, const QString &text, const VoiceCommand &command)
    : m_kind(kind), m_text(text), m_command(command)
{
}

CommandDetectionResult CommandDetectionResult::text(const QString &text)
{
    return {Kind::text, text, VoiceCommand::Kind::undo};
}

CommandDetectionResult CommandDetectionResult::command(const VoiceCommand &command)
{
    return {Kind::command, QString(), command};
}

CommandDetectionResult CommandDetectionResult::inlineCorrection(const QString &correctedText)
{
    return {Kind::inlineCorrection, correctedText, VoiceCommand::Kind::undo};
}

bool CommandDetectionResult::operator==(const CommandDetectionResult &other) const
{
    if (m_kind != other.m_kind)
        return false;
    if (m_kind == Kind::command)
        return m_command == other.m_command;
    return m_text == other.m_text;
}
