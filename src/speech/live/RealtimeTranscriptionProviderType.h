#pragma once

#include <QString>
#include <optional>
#include <span>

/// The live transcription services; the raw value is what "realtimeTranscriptionProvider" stores.
enum class RealtimeTranscriptionProviderType { openai, assemblyai };

namespace RealtimeTranscriptionProviderTypes {

/// One row of the service table.
struct Row
{
    RealtimeTranscriptionProviderType type;
    const char16_t *rawValue;
    const char16_t *displayName;
    const char *keyAccount; ///< the key store entry the service needs
    std::optional<QString> (*loadKey)();
};

/// Every service, in the order a picker lists them.
std::span<const Row> allCases();
const Row &row(RealtimeTranscriptionProviderType type);

QString rawValue(RealtimeTranscriptionProviderType type);
/// The picker entry's id: the raw value.
QString id(RealtimeTranscriptionProviderType type);
QString displayName(RealtimeTranscriptionProviderType type);
/// The key store entry the service needs ("openai-api-key", "assemblyai-api-key").
QString keyAccount(RealtimeTranscriptionProviderType type);
/// The stored key the service needs, or nothing when absent or empty.
std::optional<QString> loadKey(RealtimeTranscriptionProviderType type);

/// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<RealtimeTranscriptionProviderType> fromRawValue(const QString &raw);
/// The stored "realtimeTranscriptionProvider", or openai when absent or no raw value.
RealtimeTranscriptionProviderType current();

} // namespace RealtimeTranscriptionProviderTypes
