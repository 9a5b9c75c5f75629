#include "foundation/SettingsKeys.h"

namespace Settings {

bool get(const SettingKey<bool> &key)
{
    return boolValue(key.name.toString(), key.defaultValue);
}

QString get(const SettingKey<QString> &key)
{
    return stringValue(key.name.toString()).value_or(key.defaultValue);
}

QString nonBlank(const SettingKey<QString> &key)
{
    const QString value = get(key).trimmed();
    return value.isEmpty() ? key.defaultValue : value;
}

QStringList get(const SettingKey<QStringList> &key)
{
    return stringArray(key.name.toString()).value_or(key.defaultValue);
}

std::optional<QString> get(const OptionalSettingKey<QString> &key)
{
    return stringValue(key.name.toString());
}

std::optional<QByteArray> get(const OptionalSettingKey<QByteArray> &key)
{
    return dataValue(key.name.toString());
}

} // namespace Settings
