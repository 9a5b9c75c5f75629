#include "models/DictionaryEntry.h"

#include "models/Conventions.h"

using namespace Qt::StringLiterals;

QJsonObject DictionaryEntry::toJson() const
{
    return QJsonObject{{u"id"_s, Conventions::uuidString(id)}, {u"term"_s, term}, {u"pronunciation"_s, pronunciation}};
}

std::optional<DictionaryEntry> DictionaryEntry::fromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !object.value(u"id"_s).isString() || !object.value(u"term"_s).isString() ||
        !object.value(u"pronunciation"_s).isString())
        return std::nullopt;
    const std::optional<QUuid> id = Conventions::readUuid(object.value(u"id"_s).toString());
    if (!id)
        return std::nullopt;
    return DictionaryEntry{*id, object.value(u"term"_s).toString(), object.value(u"pronunciation"_s).toString()};
}
