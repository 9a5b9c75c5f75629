#include "models/Mode.h"

#include "models/Conventions.h"

using namespace Qt::StringLiterals;

Mode Mode::newCustomMode()
{
    return Mode{QUuid::createUuid(), u"New Mode"_s, QString(), u"auto"_s, u"\u270F\uFE0F"_s, false};
}

QJsonObject Mode::toJson() const
{
    return QJsonObject{{u"id"_s, Conventions::uuidString(id)},
                       {u"name"_s, name},
                       {u"systemPrompt"_s, systemPrompt},
                       {u"language"_s, language},
                       {u"icon"_s, icon},
                       {u"isBuiltin"_s, isBuiltin}};
}

std::optional<Mode> Mode::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (const QString &key : {u"id"_s, u"name"_s, u"systemPrompt"_s, u"language"_s, u"icon"_s})
        if (!object.value(key).isString())
            return std::nullopt;
    if (!object.value(u"isBuiltin"_s).isBool())
        return std::nullopt;
    const std::optional<QUuid> id = Conventions::readUuid(object.value(u"id"_s).toString());
    if (!id)
        return std::nullopt;
    return Mode{*id,
                object.value(u"name"_s).toString(),
                object.value(u"systemPrompt"_s).toString(),
                object.value(u"language"_s).toString(),
                object.value(u"icon"_s).toString(),
                object.value(u"isBuiltin"_s).toBool()};
}
