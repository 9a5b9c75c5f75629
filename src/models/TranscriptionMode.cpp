#include "models/TranscriptionMode.h"

namespace TranscriptionModes {

QString rawValue(TranscriptionMode mode)
{
    return table.row(mode).rawValue.toString();
}

std::optional<TranscriptionMode> fromRawValue(QStringView raw)
{
    return table.fromRawValue(raw);
}

} // namespace TranscriptionModes
