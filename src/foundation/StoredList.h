#pragma once

#include "foundation/SettingsKeys.h"

#include <QJsonArray>
#include <QString>
#include <QVariant>
#include <optional>

/// A list the user builds, stored whole as one JSON array in one settings data value.
///
/// Stored data that cannot be read counts as empty for the run; so that the next write
/// does not destroy it, it is kept under a side key ("<key>.unreadable", then
/// "<key>.unreadable-2", ...) just before that write, and the move is logged. Main thread.
class StoredList
{
public:
    /// `owner` prefixes the log line, for example "ModeManager".
    StoredList(const OptionalSettingKey<QByteArray> &key, QString owner);

    struct Loaded
    {
        bool present = false;            ///< something is stored under the key
        std::optional<QJsonArray> array; ///< the JSON array, when the data is one
        QString error;                   ///< why it is not, when present and not an array
    };

    /// Reads the stored data. Anything present but not a JSON array is remembered as unreadable.
    Loaded load();
    /// For elements the owner cannot decode: the whole stored value counts as unreadable.
    void markUnreadable();
    /// Writes the array, first keeping any unreadable stored value under a side key.
    void save(const QJsonArray &array);

    QString key() const { return m_key; }

private:
    QString m_key;
    QString m_owner;
    std::optional<QVariant> m_unreadable;
};
