#include "polish/QuickAnswer.h"

#include "polish/RefusedParameters.h"

#include <QDateTime>
#include <QFile>

namespace QuickAnswer {

namespace {

QString keyOf(ProviderType service, const QString &model)
{
    return ProviderTypes::rawValue(service) + u'/' + model;
}

} // namespace

QJsonObject parameters(ProviderType service, const QString &model)
{
    QJsonObject members = ProviderTypes::noThinking(service);
    const QSet<QString> refused =
        RefusedParameters::shared().refusedBy(keyOf(service, model), QDateTime::currentDateTimeUtc());
    for (const QString &member : refused)
        members.remove(member);
    return members;
}

void rememberRefusal(ProviderType service, const QString &model, const QString &member)
{
    RefusedParameters::shared().remember(keyOf(service, model), member, QDateTime::currentDateTimeUtc());
}

void forgetRefusalsForTesting()
{
    QFile::remove(RefusedParameters::filePath());
    RefusedParameters::shared().reload();
}

} // namespace QuickAnswer
