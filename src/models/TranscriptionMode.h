#pragma once

#include <QString>
#include <QStringView>
#include <optional>

/// How a meeting is transcribed: live over a streaming service, or in recorder segments.
enum class TranscriptionMode { realtime, batch };

namespace TranscriptionModes {

struct Row
{
    TranscriptionMode mode;
    QStringView rawValue;
};

inline constexpr Row table[] = {
    {TranscriptionMode::realtime, u"realtime"},
    {TranscriptionMode::batch, u"batch"},
};

inline constexpr TranscriptionMode allCases[] = {TranscriptionMode::realtime, TranscriptionMode::batch};

QString rawValue(TranscriptionMode mode);
/// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<TranscriptionMode> fromRawValue(QStringView raw);

} // namespace TranscriptionModes
