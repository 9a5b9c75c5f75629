#include "speech/live/RealtimeTranscriptionProviderType.h"

#include "foundation/Settings.h"
#include "foundation/SettingsKeys.h"
#include "services/KeychainService.h"
#include "speech/live/AssemblyAIRealtimeProvider.h"
#include "speech/live/OpenAIRealtimeProvider.h"

using namespace Qt::StringLiterals;

namespace RealtimeTranscriptionProviderTypes {

namespace {

template <typename Provider> std::unique_ptr<RealtimeTranscriptionProvider> makeOf()
{
    return std::make_unique<Provider>();
}

} // namespace

const EnumTable<Row, 2> table = makeEnumTable<Row>({
    {RealtimeTranscriptionProviderType::openai, u"openai", u"OpenAI Realtime", KeychainService::openAIKeyAccount,
     u"OpenAI", u"OpenAI API key not configured. Required for realtime transcription.",
     &makeOf<OpenAIRealtimeProvider>},
    {RealtimeTranscriptionProviderType::assemblyai, u"assemblyai", u"AssemblyAI", KeychainService::assemblyAIKeyAccount,
     u"AssemblyAI", u"AssemblyAI API key not configured. Required for realtime transcription.",
     &makeOf<AssemblyAIRealtimeProvider>},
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

QString keyOwner(RealtimeTranscriptionProviderType type)
{
    return row(type).keyOwner.toString();
}

std::optional<QString> loadKey(RealtimeTranscriptionProviderType type)
{
    return KeychainService::load(keyAccount(type));
}

QString missingKeyMessage(RealtimeTranscriptionProviderType type)
{
    return row(type).missingKeyMessage.toString();
}

std::unique_ptr<RealtimeTranscriptionProvider> makeProvider(RealtimeTranscriptionProviderType type)
{
    return row(type).make();
}

std::optional<RealtimeTranscriptionProviderType> fromRawValue(const QString &raw)
{
    return table.fromRawValue(raw);
}

RealtimeTranscriptionProviderType current()
{
    const std::optional<QString> stored = Settings::get(SettingsKeys::realtimeTranscriptionProvider);
    if (!stored)
        return RealtimeTranscriptionProviderType::openai;
    return fromRawValue(*stored).value_or(RealtimeTranscriptionProviderType::openai);
}

} // namespace RealtimeTranscriptionProviderTypes
