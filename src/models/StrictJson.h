#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

/// Reading and writing JSON members where a missing, null or mistyped member fails the whole
/// record. Readers throw DecodingError and writers EncodingError, naming the key.
namespace StrictJson {

QJsonObject object(const QJsonValue &value);
QString requiredString(const QJsonObject &object, const QString &key);
double requiredNumber(const QJsonObject &object, const QString &key);
QStringList requiredStringList(const QJsonObject &object, const QString &key);
QJsonArray requiredArray(const QJsonObject &object, const QString &key);
/// Missing or null give nothing; any other type than text fails.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);

/// The same readers for a service's reply, whose failures name the record being read ("the
/// reply", "a segment") and tell a null apart from a wrong type, e.g.
/// the key "text" of the reply is null.
QJsonObject parseObject(const QByteArray &json, const QString &record);
QJsonObject object(const QJsonValue &value, const QString &record);
QString requiredString(const QJsonObject &object, const QString &key, const QString &record);
double requiredNumber(const QJsonObject &object, const QString &key, const QString &record);
QJsonArray requiredArray(const QJsonObject &object, const QString &key, const QString &record);

/// JSON has no form for NaN or infinity; writing one would give null and an unreadable file.
QJsonValue finiteNumber(double value, const QString &key);

} // namespace StrictJson
