#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

/// The one settings store: a flat JSON object in $XDG_CONFIG_HOME/Murmelquill/settings.json,
/// read and written through QSettings with a JSON format, so types survive a restart.
/// JSON booleans, numbers, strings and arrays map to bool, qlonglong/double, QString and
/// QVariantList; a data value (QByteArray) is an object {"@data": "<UTF-8 text>"} or, when
/// the bytes are not UTF-8, {"@base64": "..."}. Written atomically, indented for people.
///
/// The typed readers implement the stored-type rules once: a value of another type than the
/// one asked for counts as absent. Safe on any thread (QSettings shares one cache per file).
namespace Settings {

/// Registers the format and moves a settings file that is not a JSON object aside
/// (settings.json.unreadable-<time>, or with -2, -3, ... appended when that name is taken),
/// logging it. Makes the folder and the file private to the user. Call once before the
/// first read.
void initialize();
QString filePath();
/// Removes the write lock a process killed while saving left beside the file. Such a lock is
/// often empty, and the store then waits for it to age (30 s) on every write until it does.
/// Call only while no other process can be writing the file (this instance holds the
/// single-instance lock). True when a lock was removed.
bool removeLeftoverLock();

/// A store for the calling thread.
QSettings &store();

bool contains(const QString &key);
QVariant value(const QString &key);
/// Both write the file at once; a file that cannot be written is logged once per run.
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);
void sync();

/// The stored Boolean, or `defaultValue` when absent or not a Boolean.
bool boolValue(const QString &key, bool defaultValue);
/// The stored text, or nothing when absent or not text.
std::optional<QString> stringValue(const QString &key);
/// The stored number (integer or floating point), or nothing.
std::optional<double> numberValue(const QString &key);
/// The stored array when every element is text, else nothing.
std::optional<QStringList> stringArray(const QString &key);
/// The stored data value, or nothing when absent or not data.
std::optional<QByteArray> dataValue(const QString &key);

/// For tests: the same JSON conversion the format uses.
QByteArray toJson(const QSettings::SettingsMap &map);
bool fromJson(const QByteArray &json, QSettings::SettingsMap &map);

} // namespace Settings
