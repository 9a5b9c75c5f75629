#include "models/ProviderType.h"

#include "foundation/NetworkAccess.h"
#include "foundation/SettingsKeys.h"

#include <QJsonDocument>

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

QStringList shippedModels(ProviderType type)
{
    QStringList models = availableModels(type);
    for (const QStringView model : table.row(type).formerModels)
        models.append(model.toString());
    if (!models.contains(defaultModel(type)))
        models.append(defaultModel(type));
    return models;
}

ChatFormat format(ProviderType type)
{
    return table.row(type).format;
}

QString keyPlaceholder(ProviderType type)
{
    return table.row(type).keyPlaceholder.toString();
}

QJsonObject noThinking(ProviderType type)
{
    return QJsonDocument::fromJson(table.row(type).noThinking.toUtf8()).object();
}

QString defaultBaseUrl(ProviderType type)
{
    return table.row(type).baseUrlKey->defaultValue;
}

QUrl baseUrl(ProviderType type)
{
    return NetworkAccess::serviceBaseUrl(*table.row(type).baseUrlKey);
}

QUrl chatUrl(ProviderType type)
{
    return NetworkAccess::join(baseUrl(type), chatPath(type));
}

QString chatPath(ProviderType type)
{
    return table.row(type).chatPath.toString();
}

std::optional<QUrl> modelListUrl(ProviderType type)
{
    const QStringView path = table.row(type).modelListPath;
    if (path.isEmpty())
        return std::nullopt;
    return NetworkAccess::join(baseUrl(type), path.toString());
}

ProviderType current()
{
    const std::optional<QString> stored = Settings::get(SettingsKeys::llmProvider);
    if (!stored)
        return ProviderType::openai;
    return fromRawValue(*stored).value_or(ProviderType::openai);
}

} // namespace ProviderTypes
