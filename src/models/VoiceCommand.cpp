#include "models/VoiceCommand.h"

using namespace Qt::StringLiterals;

VoiceCommand VoiceCommand::selfCorrection(const QString &correctedText)
{
    VoiceCommand command(Kind::selfCorrection);
    command.m_correctedText = correctedText;
    return command;
}

std::optional<QString> VoiceCommand::insertionText(const QString &language) const
{
    const VoiceCommands::Row &row = VoiceCommands::table.row(m_kind);
    if (row.text.isEmpty())
        return std::nullopt;
    return (language == u"zh"_s ? row.zhText : row.text).toString();
}

bool VoiceCommand::operator==(const VoiceCommand &other) const
{
    if (m_kind != other.m_kind)
        return false;
    return m_kind != Kind::selfCorrection || m_correctedText == other.m_correctedText;
}

namespace VoiceCommands {

QString rawValue(VoiceCommand::Kind kind)
{
    return table.row(kind).rawValue.toString();
}

} // namespace VoiceCommands
