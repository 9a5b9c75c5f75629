#pragma once

#include <QString>
#include <optional>

/// The speech-to-text engines; the raw value is what "transcriptionProvider" stores.
enum class TranscriptionProviderType { openai, local };

namespace TranscriptionProviderTypes {
QString rawValue(TranscriptionProviderType type);
QString displayName(TranscriptionProviderType type);
/// "openai" or "local" exactly; anything else gives nothing.
std::optional<TranscriptionProviderType> fromRawValue(const QString &raw);
inline constexpr TranscriptionProviderType allCases[] = {TranscriptionProviderType::openai,
                                                         TranscriptionProviderType::local};
/// The stored "transcriptionProvider": "local" gives local; absent or anything else gives openai.
TranscriptionProviderType current();
} // namespace TranscriptionProviderTypes
