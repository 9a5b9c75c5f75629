#include "models/StrictJson.h"

#include "foundation/DecodingError.h"
#include "foundation/EncodingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QJsonValue member(const QJsonObject &object, const QString &key, bool (QJsonValue::*isType)() const,
                  const QString &typeName)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw DecodingError(u"the key \u201C"_s + key + u"\u201D is missing"_s);
    if (!(value.*isType)())
        throw DecodingError(u"\u201C"_s + key + u"\u201D is not "_s + typeName);
    return value;
}

QJsonValue namedMember(const QJsonObject &object, const QString &key, bool (QJsonValue::*isType)() const,
                       const QString &typeName, const QString &record)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw DecodingError(u"the key \""_s + key + u"\" is missing from "_s + record + u"."_s);
    if (value.isNull())
        throw DecodingError(u"the key \""_s + key + u"\" of "_s + record + u" is null."_s);
    if (!(value.*isType)())
        throw DecodingError(u"the key \""_s + key + u"\" of "_s + record + u" is not "_s + typeName + u"."_s);
    return value;
}

} // namespace

namespace StrictJson {

QJsonObject object(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodingError(u"expected an object"_s);
    return value.toObject();
}

QString requiredString(const QJsonObject &object, const QString &key)
{
    return member(object, key, &QJsonValue::isString, u"text"_s).toString();
}

double requiredNumber(const QJsonObject &object, const QString &key)
{
    return member(object, key, &QJsonValue::isDouble, u"a number"_s).toDouble();
}

QStringList requiredStringList(const QJsonObject &object, const QString &key)
{
    QStringList list;
    for (const QJsonValue &element : member(object, key, &QJsonValue::isArray, u"a list"_s).toArray()) {
        if (!element.isString())
            throw DecodingError(u"\u201C"_s + key + u"\u201D holds something other than text"_s);
        list.append(element.toString());
    }
    return list;
}

QJsonArray requiredArray(const QJsonObject &object, const QString &key)
{
    return member(object, key, &QJsonValue::isArray, u"a list"_s).toArray();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodingError(u"\u201C"_s + key + u"\u201D is not text"_s);
    return value.toString();
}

QJsonObject parseObject(const QByteArray &json, const QString &record)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(record + u" is not valid JSON ("_s + error.errorString() + u")."_s);
    if (!document.isObject())
        throw DecodingError(record + u" is not a JSON object."_s);
    return document.object();
}

QJsonObject object(const QJsonValue &value, const QString &record)
{
    if (!value.isObject())
        throw DecodingError(record + u" is not a JSON object."_s);
    return value.toObject();
}

QString requiredString(const QJsonObject &object, const QString &key, const QString &record)
{
    return namedMember(object, key, &QJsonValue::isString, u"a string"_s, record).toString();
}

double requiredNumber(const QJsonObject &object, const QString &key, const QString &record)
{
    return namedMember(object, key, &QJsonValue::isDouble, u"a number"_s, record).toDouble();
}

QJsonArray requiredArray(const QJsonObject &object, const QString &key, const QString &record)
{
    return namedMember(object, key, &QJsonValue::isArray, u"an array"_s, record).toArray();
}

QJsonValue finiteNumber(double value, const QString &key)
{
    if (!std::isfinite(value))
        throw EncodingError(u"\u201C"_s + key + u"\u201D is not a finite number"_s);
    return value;
}

} // namespace StrictJson
