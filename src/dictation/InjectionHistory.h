#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/// The last ten insertions, newest last, for "undo" and spoken self-corrections. Kept in
/// memory only, for the life of the dictation controller. Main thread.
class InjectionHistory
{
public:
    struct Entry
    {
        QString text;
        QDateTime timestamp{};
        std::optional<QString> targetAppBundleID{}; ///< the application the text went to
        /// The ends of the texts it was put between, when known: a correction meets them as the
        /// text did.
        std::optional<QString> textBefore{};
        std::optional<QString> textAfter{};
    };

    static constexpr int maxEntries = 10;

    /// Appends an entry stamped now; drops the oldest beyond maxEntries.
    void record(const QString &text, const std::optional<QString> &bundleID,
                const std::optional<QString> &textBefore = std::nullopt,
                const std::optional<QString> &textAfter = std::nullopt);
    /// Removes and returns the newest entry; none when empty.
    std::optional<Entry> popLast();

    const QList<Entry> &entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
};
