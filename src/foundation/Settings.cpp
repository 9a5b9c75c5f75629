#include "foundation/Settings.h"

#include "foundation/AppFolders.h"
#include "foundation/FileLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QSettings::Format jsonFormat = QSettings::InvalidFormat;
std::atomic<bool> failureLogged = false;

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
        // Range first: converting a double beyond qint64 is undefined.
        if (std::abs(d) < 9.0e15 && d == std::trunc(d))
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

const QFileDevice::Permissions groupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;

// Takes read and write rights from everyone but the owner; never adds any.
void keepPrivate(const QString &path)
{
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    if (permissions & groupAndOthers)
        QFile::setPermissions(path, permissions & ~groupAndOthers);
}

// The file holds dictionary terms and samples of the user's own text: 0600 from the start
// (the atomic writes keep the mode of the file they replace).
void createPrivateFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// Renames `path` to `base`, or `base`-2, -3, ... when that name is taken; the new name, or
// nothing when it could not be moved.
std::optional<QString> moveAside(const QString &path, const QString &base)
{
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? base : base + u"-"_s + QString::number(n);
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
            continue;
        if (QFile::rename(path, candidate))
            return candidate;
        if (!QFileInfo(candidate).exists())
            return std::nullopt; // not a name clash: renaming fails for another reason
    }
    return std::nullopt;
}

QString writeProblem(const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (file.isDir())
        return u"the path is a folder"_s;
    if (!folder.exists())
        return u"its folder does not exist"_s;
    if (file.exists() && !file.isReadable())
        return u"the file cannot be read"_s;
    if (file.exists() && !file.isWritable())
        return u"the file is read-only"_s;
    if (!folder.isWritable())
        return u"its folder is read-only"_s;
    return u"it could not be written"_s;
}

// A store that cannot be read or saved says so once per run, not at every change.
void reportStatus(const QSettings &store)
{
    if (store.status() == QSettings::NoError || failureLogged.exchange(true))
        return;
    const QString reason =
        store.status() == QSettings::FormatError ? u"the file is not valid JSON"_s : writeProblem(store.fileName());
    Log::error(u"[Settings] Settings cannot be saved to "_s + store.fileName() + u" ("_s + reason +
               u"); changes last only until the app quits"_s);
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
    return AppFolders::config() + u"/settings.json"_s;
}

void initialize()
{
    if (jsonFormat == QSettings::InvalidFormat)
        jsonFormat = QSettings::registerFormat(u"json"_s, readJson, writeJson);
    failureLogged = false;
    const QString path = filePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    keepPrivate(folder);
    if (QFileInfo::exists(path) && !isJsonObjectFile(path)) {
        // Keep what cannot be read: the user may want it back.
        const QString base = path + u".unreadable-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
        if (const std::optional<QString> aside = moveAside(path, base)) {
            Log::error(u"[Settings] Settings file is not valid JSON; moved aside to "_s + *aside +
                       u" and starting with defaults"_s);
        } else {
            // The store writes atomically (a new file renamed over the old one), which fails
            // here as the move did: the file stays as it is.
            Log::error(u"[Settings] Settings file is not valid JSON and could not be moved aside: "_s + path);
        }
    }
    if (QFileInfo(path).isFile())
        keepPrivate(path);
    else if (!QFileInfo::exists(path))
        createPrivateFile(path);
}

bool removeLeftoverLock()
{
    // QSettings locks "<file>.lock" while it writes.
    const QString lock = filePath() + u".lock"_s;
    if (!QFileInfo::exists(lock))
        return false;
    if (!QFile::remove(lock)) {
        Log::error(u"[Settings] Could not remove the lock left by an earlier run: "_s + lock);
        return false;
    }
    Log::info(u"[Settings] Removed the lock left by an earlier run"_s);
    return true;
}

QSettings &store()
{
    if (!threadStore) {
        if (jsonFormat == QSettings::InvalidFormat)
            initialize();
        threadStore = std::make_unique<QSettings>(filePath(), jsonFormat);
        reportStatus(*threadStore);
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
    sync();
}

void remove(const QString &key)
{
    store().remove(key);
    sync();
}

void sync()
{
    QSettings &settings = store();
    settings.sync();
    reportStatus(settings);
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
