#include "speech/WhisperModelSize.h"

using namespace Qt::StringLiterals;

namespace WhisperModelSizes {

QString rawValue(WhisperModelSize size)
{
    return table.row(size).rawValue.toString();
}

QString id(WhisperModelSize size)
{
    return rawValue(size);
}

QString displayName(WhisperModelSize size)
{
    return table.row(size).displayName.toString();
}

QString modelVariant(WhisperModelSize size)
{
    return u"openai_whisper-"_s + rawValue(size);
}

std::optional<WhisperModelSize> fromRawValue(const QString &raw)
{
    return table.fromRawValue(raw);
}

} // namespace WhisperModelSizes
