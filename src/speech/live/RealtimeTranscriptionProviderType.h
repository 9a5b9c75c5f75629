#pragma once

#include "foundation/EnumTable.h"
#include "speech/live/RealtimeTranscriptionProvider.h"

#include <QString>
#include <memory>
#include <optional>

/// The live transcription services; the raw value is what "realtimeTranscriptionProvider" stores.
enum class RealtimeTranscriptionProviderType { openai, assemblyai };

namespace RealtimeTranscriptionProviderTypes {

struct Row
{
    RealtimeTranscriptionProviderType value;
    QStringView rawValue;
    QStringView displayName;
    const char *keyAccount;        ///< the key store entry the service needs
    QStringView keyOwner;          ///< whose key that is, as the log names it
    QStringView missingKeyMessage; ///< shown when a live meeting starts without that key
    std::unique_ptr<RealtimeTranscriptionProvider> (*make)();
};

/// Every service, in the order a picker lists them.
extern const EnumTable<Row, 2> table;

inline const auto &allCases()
{
    return table.rows();
}
inline const Row &row(RealtimeTranscriptionProviderType type)
{
    return table.row(type);
}

QString rawValue(RealtimeTranscriptionProviderType type);
/// The picker entry's id: the raw value.
QString id(RealtimeTranscriptionProviderType type);
QString displayName(RealtimeTranscriptionProviderType type);
/// The key store entry the service needs ("openai-api-key", "assemblyai-api-key").
QString keyAccount(RealtimeTranscriptionProviderType type);
/// Whose key the service needs, as log lines name it ("OpenAI", "AssemblyAI").
QString keyOwner(RealtimeTranscriptionProviderType type);
/// The stored key the service needs, or nothing when absent or empty.
std::optional<QString> loadKey(RealtimeTranscriptionProviderType type);
/// What a live meeting shows when it starts without that key.
QString missingKeyMessage(RealtimeTranscriptionProviderType type);
/// A new, unconnected provider of the service; the caller owns it.
std::unique_ptr<RealtimeTranscriptionProvider> makeProvider(RealtimeTranscriptionProviderType type);

/// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<RealtimeTranscriptionProviderType> fromRawValue(const QString &raw);
/// The stored "realtimeTranscriptionProvider", or openai when absent or no raw value.
RealtimeTranscriptionProviderType current();

} // namespace RealtimeTranscriptionProviderTypes
