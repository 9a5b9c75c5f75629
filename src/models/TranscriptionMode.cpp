#include "models/TranscriptionMode.h"

namespace TranscriptionModes {

QString rawValue(TranscriptionMode mode)
{
    for (const Row &row : table)
        if (row.mode == mode)
            return row.rawValue.toString();
    return {};
}

std::optional<TranscriptionMode> fromRawValue(QStringView raw)
{
    for (const Row &row : table)
        if (row.rawValue == raw)
            return row.mode;
    return std::nullopt;
}

} // namespace TranscriptionModes
