#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

/// One term of the personal dictionary with an optional pronunciation ("" when not given).
struct DictionaryEntry
{
    QUuid id;
    QString term;
    QString pronunciation;

    /// The stored form: "id" (upper-case UUID text), "term", "pronunciation".
    QJsonObject toJson() const;
    /// Nothing unless all three keys are present as text and "id" is a UUID.
    static std::optional<DictionaryEntry> fromJson(const QJsonValue &value);

    bool operator==(const DictionaryEntry &) const = default;
};
