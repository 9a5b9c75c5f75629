#include "polish/RefusedParameters.h"

#include "foundation/AppFolders.h"
#include "foundation/FileLogger.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

/// Refused within the span before `now`; a time after `now` (the clock was put back) is not
/// trusted, so the member is tried again.
bool isCurrent(const QDateTime &refusedAt, const QDateTime &now)
{
    return refusedAt.isValid() && refusedAt <= now &&
           refusedAt.secsTo(now) < std::chrono::seconds(RefusedParameters::keptFor).count();
}

} // namespace

RefusedParameters &RefusedParameters::shared()
{
    static RefusedParameters store;
    return store;
}

QString RefusedParameters::filePath()
{
    return AppFolders::state() + u"/refused-parameters.json"_s;
}

QSet<QString> RefusedParameters::refusedBy(const QString &model, const QDateTime &now)
{
    load();
    QSet<QString> members;
    const QHash<QString, QDateTime> refused = m_refusals->value(model);
    for (auto it = refused.cbegin(); it != refused.cend(); ++it) {
        if (isCurrent(it.value(), now))
            members.insert(it.key());
    }
    return members;
}

void RefusedParameters::remember(const QString &model, const QString &member, const QDateTime &now)
{
    load();
    (*m_refusals)[model].insert(member, now);
    save(now);
}

void RefusedParameters::reload()
{
    m_refusals.reset();
}

void RefusedParameters::load()
{
    if (m_refusals)
        return;
    m_refusals.emplace();
    QFile file(filePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        Log::info(u"[ChatService] "_s + filePath() + u" cannot be read ("_s + error.errorString() +
                  u"); every model is asked with all its members again"_s);
        return;
    }
    const QJsonObject models = document.object();
    for (auto model = models.begin(); model != models.end(); ++model) {
        const QJsonObject members = model.value().toObject();
        for (auto member = members.begin(); member != members.end(); ++member) {
            const QDateTime at = QDateTime::fromString(member.value().toString(), Qt::ISODateWithMs);
            if (at.isValid())
                (*m_refusals)[model.key()].insert(member.key(), at);
        }
    }
}

void RefusedParameters::save(const QDateTime &now) const
{
    // Only what still counts is written: the file never grows past the models in use.
    QJsonObject models;
    for (auto model = m_refusals->cbegin(); model != m_refusals->cend(); ++model) {
        QJsonObject members;
        for (auto member = model.value().cbegin(); member != model.value().cend(); ++member) {
            if (isCurrent(member.value(), now))
                members.insert(member.key(), member.value().toUTC().toString(Qt::ISODateWithMs));
        }
        if (!members.isEmpty())
            models.insert(model.key(), members);
    }
    const QString folder = AppFolders::state();
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(filePath());
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(models).toJson(QJsonDocument::Indented)) >= 0 &&
        file.commit()) {
        QFile::setPermissions(filePath(), QFile::ReadOwner | QFile::WriteOwner);
        return;
    }
    // Still remembered for this run.
    Log::error(u"[ChatService] Could not write "_s + filePath() + u": "_s + file.errorString());
}
