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
    const bool zh = language == u"zh"_s;
    switch (m_kind) {
    case Kind::selfCorrection:
    case Kind::undo:
        return std::nullopt;
    case Kind::newLine:
        return u"\n"_s;
    case Kind::newParagraph:
        return u"\n\n"_s;
    case Kind::period:
        return zh ? u"。"_s : u"."_s;
    case Kind::comma:
        return zh ? u"，"_s : u","_s;
    case Kind::questionMark:
        return zh ? u"？"_s : u"?"_s;
    case Kind::exclamationMark:
        return zh ? u"！"_s : u"!"_s;
    case Kind::colon:
        return zh ? u"："_s : u":"_s;
    case Kind::semicolon:
        return zh ? u"；"_s : u";"_s;
    }
    return std::nullopt;
}

bool VoiceCommand::operator==(const VoiceCommand &other) const
{
    if (m_kind != other.m_kind)
        return false;
    return m_kind != Kind::selfCorrection || m_correctedText == other.m_correctedText;
}
