#pragma once

#include "foundation/EnumTable.h"

#include <QString>
#include <optional>

/// The on-device model sizes; the raw value is what "whisperModelSize" and
/// "downloadedWhisperModels" store.
enum class WhisperModelSize { tiny, base, small, medium, large };

namespace WhisperModelSizes {

struct Row
{
    WhisperModelSize value;
    QStringView rawValue;
    QStringView displayName;
};

inline constexpr auto table = makeEnumTable<Row>({
    {WhisperModelSize::tiny, u"tiny", u"Tiny (~75 MB)"},
    {WhisperModelSize::base, u"base", u"Base (~140 MB)"},
    {WhisperModelSize::small, u"small", u"Small (~460 MB)"},
    {WhisperModelSize::medium, u"medium", u"Medium (~1.5 GB)"},
    {WhisperModelSize::large, u"large-v3", u"Large (~3 GB)"},
});

inline constexpr auto allCases = table.values();
/// "tiny", "base", "small", "medium", "large-v3".
QString rawValue(WhisperModelSize size);
QString id(WhisperModelSize size);
QString displayName(WhisperModelSize size);
/// The engine's model folder name, "openai_whisper-" + the raw value.
QString modelVariant(WhisperModelSize size);
/// The size with exactly this raw value, or nothing.
std::optional<WhisperModelSize> fromRawValue(const QString &raw);
} // namespace WhisperModelSizes
