#include "models/TranscriptionProviderType.h"

#include "foundation/SettingsKeys.h"

using namespace Qt::StringLiterals;

namespace TranscriptionProviderTypes {

QString rawValue(TranscriptionProviderType type)
{
    return table.row(type).rawValue.toString();
}

QString displayName(TranscriptionProviderType type)
{
    return table.row(type).displayName.toString();
}

std::optional<TranscriptionProviderType> fromRawValue(const QString &raw)
{
    return table.fromRawValue(raw);
}

TranscriptionProviderType current()
{
    const std::optional<QString> stored = Settings::get(SettingsKeys::transcriptionProvider);
    if (!stored)
        return TranscriptionProviderType::openai;
    return fromRawValue(*stored).value_or(TranscriptionProviderType::openai);
}

} // namespace TranscriptionProviderTypes
