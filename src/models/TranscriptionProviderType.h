#pragma once

#include "foundation/EnumTable.h"

#include <QString>
#include <optional>

/// The speech-to-text engines; the raw value is what "transcriptionProvider" stores.
enum class TranscriptionProviderType { openai, local };

namespace TranscriptionProviderTypes {

struct Row
{
    TranscriptionProviderType value;
    QStringView rawValue;
    QStringView displayName;
};

inline constexpr auto table = makeEnumTable<Row>({
    {TranscriptionProviderType::openai, u"openai", u"OpenAI Whisper API"},
    {TranscriptionProviderType::local, u"local", u"Local (On-Device)"},
});

QString rawValue(TranscriptionProviderType type);
QString displayName(TranscriptionProviderType type);
/// "openai" or "local" exactly; anything else gives nothing.
std::optional<TranscriptionProviderType> fromRawValue(const QString &raw);
inline constexpr auto allCases = table.values();
/// The stored "transcriptionProvider": "local" gives local; absent or anything else gives openai.
TranscriptionProviderType current();
} // namespace TranscriptionProviderTypes
