#include "foundation/Settings.h"

#include "foundation/FileLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

QSettings::Format jsonFormat = QSettings::InvalidFormat;

QJsonValue toJsonValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes);
        if (!decoder.hasError())
            return QJsonObject{{u"@data"_s, text}};
        return QJsonObject{{u"@base64"_s, QString::fromLatin1(bytes.toBase64())}};
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(toJsonValue(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJsonValue(it.value()));
        return object;
    }
    default:
        if (!value.isValid())
            return QJsonValue::Null;
        return QJsonValue::fromVariant(value);
    }
}

QVariant fromJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == double(qint64(d)) && std::abs(d) < 9.0e15)
            return QVariant::fromValue(qlonglong(d));
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &element : value.toArray())
            list.append(fromJsonValue(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.contains(u"@data"_s) && object.value(u"@data"_s).isString())
            return object.value(u"@data"_s).toString().toUtf8();
        if (object.size() == 1 && object.contains(u"@base64"_s) && object.value(u"@base64"_s).isString())
            return QByteArray::fromBase64(object.value(u"@base64"_s).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJsonValue(it.value()));
        return map;
    }
    default:
        return {};
    }
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    return Settings::fromJson(device.readAll(), map);
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    return device.write(Settings::toJson(map)) >= 0;
}

thread_local std::unique_ptr<QSettings> threadStore;

bool isJsonObjectFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // unreadable is not corrupt: QSettings will report it
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError && document.isObject();
}

} // namespace

namespace Settings {

QByteArray toJson(const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJsonValue(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool fromJson(const QByteArray &json, QSettings::SettingsMap &map)
{
    if (json.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJsonValue(it.value()));
    return true;
}

QString filePath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/Murmelquill/settings.json"_s;
}

void initialize()
{
    if (jsonFormat == QSettings::InvalidFormat)
        jsonFormat = QSettings::registerFormat(u"json"_s, readJson, writeJson);
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (QFileInfo::exists(path) && !isJsonObjectFile(path)) {
        // Keep what cannot be read: the user may want it back.
        const QString aside = path + u".unreadable-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
        if (QFile::rename(path, aside))
            Log::error(u"[Settings] Settings file is not valid JSON; moved aside to "_s + aside +
                       u" and starting with defaults"_s);
        else
            Log::error(u"[Settings] Settings file is not valid JSON and could not be moved aside: "_s + path);
    }
}

QSettings &store()
{
    if (!threadStore) {
        if (jsonFormat == QSettings::InvalidFormat)
            initialize();
        threadStore = std::make_unique<QSettings>(filePath(), jsonFormat);
    }
    return *threadStore;
}

bool contains(const QString &key)
{
    return store().contains(key);
}

QVariant value(const QString &key)
{
    return store().value(key);
}

void setValue(const QString &key, const QVariant &value)
{
    store().setValue(key, value);
}

void remove(const QString &key)
{
    store().remove(key);
}

void sync()
{
    store().sync();
}

bool boolValue(const QString &key, bool defaultValue)
{
    const QVariant v = value(key);
    return v.metaType().id() == QMetaType::Bool ? v.toBool() : defaultValue;
}

std::optional<QString> stringValue(const QString &key)
{
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<double> numberValue(const QString &key)
{
    const QVariant v = value(key);
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> stringArray(const QString &key)
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList();
    if (v.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList result;
    for (const QVariant &element : v.toList()) {
        if (element.metaType().id() != QMetaType::QString)
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

std::optional<QByteArray> dataValue(const QString &key)
{
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

} // namespace Settings
