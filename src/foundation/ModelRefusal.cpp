#include "foundation/ModelRefusal.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace ModelRefusal {

bool isModelRefusal(int status, const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !document.object().contains(u"error"_s))
        return false;
    const QJsonObject error = document.object().value(u"error"_s).toObject();
    const QString notFound = u"model_not_found"_s;
    if (error.value(u"code"_s).toString() == notFound || error.value(u"type"_s).toString() == notFound)
        return true;
    return status == 404;
}

QString description(const QString &model, int status)
{
    return u"The model \""_s + model + u"\" was not found ("_s + QString::number(status) +
           u"): the service does not offer it, or no longer does. Choose another model on the Provider page."_s;
}

} // namespace ModelRefusal
