#include "models/StrictJson.h"

#include "foundation/DecodingError.h"
#include "foundation/EncodingError.h"

#include <QJsonArray>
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

QJsonValue finiteNumber(double value, const QString &key)
{
    if (!std::isfinite(value))
        throw EncodingError(u"\u201C"_s + key + u"\u201D is not a finite number"_s);
    return value;
}

} // namespace StrictJson
