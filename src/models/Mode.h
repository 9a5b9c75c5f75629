#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

/// A polishing style: a system prompt for the chat service and a language
/// ("auto", "zh", "en-US" or "en-GB"). Identified by `id`.
struct Mode
{
    QUuid id;
    QString name;
    QString systemPrompt;
    QString language;
    QString icon;
    bool isBuiltin = false;

    /// A new custom mode: fresh id, "New Mode", empty prompt, "auto", "✏️".
    static Mode newCustomMode();

    /// The stored form: "id" (upper-case UUID text), "name", "systemPrompt", "language",
    /// "icon", "isBuiltin".
    QJsonObject toJson() const;
    /// Nothing unless all six keys are present with the right types and "id" is a UUID.
    static std::optional<Mode> fromJson(const QJsonValue &value);

    bool operator==(const Mode &) const = default;
};
