#include "polish/QuickAnswer.h"

#include <QHash>
#include <QSet>

namespace QuickAnswer {

namespace {

QHash<QString, QSet<QString>> &refusals()
{
    static QHash<QString, QSet<QString>> refused;
    return refused;
}

QString keyOf(ProviderType service, const QString &model)
{
    return ProviderTypes::rawValue(service) + u'/' + model;
}

} // namespace

QJsonObject parameters(ProviderType service, const QString &model)
{
    QJsonObject members = ProviderTypes::noThinking(service);
    for (const QString &member : refusals().value(keyOf(service, model)))
        members.remove(member);
    return members;
}

void rememberRefusal(ProviderType service, const QString &model, const QString &member)
{
    refusals()[keyOf(service, model)].insert(member);
}

void forgetRefusalsForTesting()
{
    refusals().clear();
}

} // namespace QuickAnswer
