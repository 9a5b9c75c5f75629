#include "speech/live/RealtimeTranscriptionProviderType.h"

#include "foundation/Settings.h"
#include "services/KeychainService.h"

using namespace Qt::StringLiterals;

namespace RealtimeTranscriptionProviderTypes {

const EnumTable<Row, 2> table = makeEnumTable<Row>({
    {RealtimeTranscriptionProviderType::openai, u"openai", u"OpenAI Realtime", KeychainService::openAIKeyAccount,
     &KeychainService::loadOpenAIKey},
    {RealtimeTranscriptionProviderType::assemblyai, u"assemblyai", u"AssemblyAI", KeychainService::assemblyAIKeyAccount,
     &KeychainService::loadAssemblyAIKey},
});

QString rawValue(RealtimeTranscriptionProviderType type)
{
    return row(type).rawValue.toString();
}

QString id(RealtimeTranscriptionProviderType type)
{
    return rawValue(type);
}

QString displayName(RealtimeTranscriptionProviderType type)
{
    return row(type).displayName.toString();
}

QString keyAccount(RealtimeTranscriptionProviderType type)
{
    return QString::fromLatin1(row(type).keyAccount);
}

std::optional<QString> loadKey(RealtimeTranscriptionProviderType type)
{
    return row(type).loadKey();
}

std::optional<RealtimeTranscriptionProviderType> fromRawValue(const QString &raw)
{
    return table.fromRawValue(raw);
}

RealtimeTranscriptionProviderType current()
{
    const std::optional<QString> stored = Settings::stringValue(u"realtimeTranscriptionProvider"_s);
    if (!stored)
        return RealtimeTranscriptionProviderType::openai;
    return fromRawValue(*stored).value_or(RealtimeTranscriptionProviderType::openai);
}

} // namespace RealtimeTranscriptionProviderTypes
