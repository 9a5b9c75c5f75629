#include "models/ProviderType.h"

#include "foundation/Settings.h"

using namespace Qt::StringLiterals;

namespace ProviderTypes {

QString rawValue(ProviderType type)
{
    return table.row(type).rawValue.toString();
}

std::optional<ProviderType> fromRawValue(const QString &raw)
{
    return table.fromRawValue(raw);
}

QString displayName(ProviderType type)
{
    return table.row(type).displayName.toString();
}

bool requiresAPIKey(ProviderType type)
{
    return table.row(type).requiresAPIKey;
}

QString defaultModel(ProviderType type)
{
    return table.row(type).defaultModel.toString();
}

QStringList availableModels(ProviderType type)
{
    QStringList models;
    for (const QStringView model : table.row(type).availableModels)
        models.append(model.toString());
    return models;
}

ProviderType current()
{
    const std::optional<QString> stored = Settings::stringValue(u"llmProvider"_s);
    if (!stored)
        return ProviderType::openai;
    return fromRawValue(*stored).value_or(ProviderType::openai);
}

} // namespace ProviderTypes
