#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

/// Which request members each chat model refused, kept in the app's state folder
/// (refused-parameters.json), so that a refusal costs one refused round trip per model rather
/// than one per start. A refusal is forgotten `keptFor` after it was met, so that a model that
/// has learnt the member since gets it again (and, should it still refuse it, costs one more
/// round trip). The file is read on first use; a file that cannot be read counts as empty and
/// is replaced by the next refusal. Main thread.
class RefusedParameters
{
public:
    /// Four weeks: the services change what a model takes with new releases, months apart.
    static constexpr std::chrono::days keptFor{28};

    /// The store of the running app.
    static RefusedParameters &shared();
    /// $XDG_STATE_HOME/Murmelquill/refused-parameters.json.
    static QString filePath();

    /// The members `model` (a key naming the service and the model) refused within `keptFor`
    /// before `now`.
    QSet<QString> refusedBy(const QString &model, const QDateTime &now);
    /// `model` refused `member` at `now`; written to the file at once.
    void remember(const QString &model, const QString &member, const QDateTime &now);

    /// Tests: forgets what was read or learnt, so the next use reads the file, as a new start does.
    void reload();

private:
    void load();
    void save(const QDateTime &now) const;

    /// model → member → when it was refused.
    std::optional<QHash<QString, QHash<QString, QDateTime>>> m_refusals;
};
