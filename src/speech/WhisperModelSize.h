#pragma once

#include <QString>
#include <optional>

/// The on-device model sizes; the raw value is what "whisperModelSize" and
/// "downloadedWhisperModels" store.
enum class WhisperModelSize { tiny, base, small, medium, large };

namespace WhisperModelSizes {
inline constexpr WhisperModelSize allCases[] = {WhisperModelSize::tiny, WhisperModelSize::base, WhisperModelSize::small,
                                                WhisperModelSize::medium, WhisperModelSize::large};
/// "tiny", "base", "small", "medium", "large-v3".
QString rawValue(WhisperModelSize size);
QString id(WhisperModelSize size);
QString displayName(WhisperModelSize size);
/// The engine's model folder name, "openai_whisper-" + the raw value.
QString modelVariant(WhisperModelSize size);
/// The size with exactly this raw value, or nothing.
std::optional<WhisperModelSize> fromRawValue(const QString &raw);
} // namespace WhisperModelSizes
