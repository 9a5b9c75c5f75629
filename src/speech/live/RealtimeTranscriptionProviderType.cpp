#include "speech/live/RealtimeTranscriptionProviderType.h"

#include "foundation/Settings.h"
#include "services/KeychainService.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace RealtimeTranscriptionProviderTypes {

namespace {

constexpr std::array rows{
    Row{RealtimeTranscriptionProviderType::openai, u"openai", u"OpenAI Realtime", KeychainService::openAIKeyAccount,
        &KeychainService::loadOpenAIKey},
    Row{RealtimeTranscriptionProviderType::assemblyai, u"assemblyai", u"AssemblyAI",
        KeychainService::assemblyAIKeyAccount, &KeychainService::loadAssemblyAIKey},
};

} // namespace

std::span<const Row> allCases()
{
    return rows;
}

const Row &row(RealtimeTranscriptionProviderType type)
{
    return *std::find_if(rows.begin(), rows.end(), [type](const Row &row) { return row.type == type; });
}

QString rawValue(RealtimeTranscriptionProviderType type)
{
    return QString::fromUtf16(row(type).rawValue);
}

QString id(RealtimeTranscriptionProviderType type)
{
    return rawValue(type);
}

QString displayName(RealtimeTranscriptionProviderType type)
{
    return QString::fromUtf16(row(type).displayName);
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
    for (const Row &row : rows)
        if (raw == QString::fromUtf16(row.rawValue))
            return row.type;
    return std::nullopt;
}

RealtimeTranscriptionProviderType current()
{
    const std::optional<QString> stored = Settings::stringValue(u"realtimeTranscriptionProvider"_s);
    if (!stored)
        return RealtimeTranscriptionProviderType::openai;
    return fromRawValue(*stored).value_or(RealtimeTranscriptionProviderType::openai);
}

} // namespace RealtimeTranscriptionProviderTypes
