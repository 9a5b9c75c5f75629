#pragma once

#include "foundation/EnumTable.h"

#include <QString>
#include <QStringView>
#include <optional>

/// How a meeting is transcribed: live over a streaming service, or in recorder segments.
enum class TranscriptionMode { realtime, batch };

namespace TranscriptionModes {

struct Row
{
    TranscriptionMode value;
    QStringView rawValue;
};

inline constexpr auto table = makeEnumTable<Row>({
    {TranscriptionMode::realtime, u"realtime"},
    {TranscriptionMode::batch, u"batch"},
});

inline constexpr auto allCases = table.values();

QString rawValue(TranscriptionMode mode);
/// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<TranscriptionMode> fromRawValue(QStringView raw);

} // namespace TranscriptionModes
