#include "models/TranscriptionProviderType.h"

#include "foundation/Settings.h"

using namespace Qt::StringLiterals;

namespace TranscriptionProviderTypes {

QString rawValue(TranscriptionProviderType type)
{
    return type == TranscriptionProviderType::local ? u"local"_s : u"openai"_s;
}

QString displayName(TranscriptionProviderType type)
{
    return type == TranscriptionProviderType::local ? u"Local (On-Device)"_s : u"OpenAI Whisper API"_s;
}

std::optional<TranscriptionProviderType> fromRawValue(const QString &raw)
{
    if (raw == u"openai"_s)
        return TranscriptionProviderType::openai;
    if (raw == u"local"_s)
        return TranscriptionProviderType::local;
    return std::nullopt;
}

TranscriptionProviderType current()
{
    return Settings::stringValue(u"transcriptionProvider"_s) == u"local"_s ? TranscriptionProviderType::local
                                                                           : TranscriptionProviderType::openai;
}

} // namespace TranscriptionProviderTypes
