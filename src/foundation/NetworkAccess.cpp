#include "foundation/NetworkAccess.h"

#include "foundation/SettingsKeys.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace NetworkAccess {

QNetworkAccessManager &manager()
{
    // A child of the application: its network thread then ends with the application instead of
    // outliving it, where an event still reaching that thread crashed the process at exit.
    static QPointer<QNetworkAccessManager> instance;
    if (!instance)
        instance = new QNetworkAccessManager(QCoreApplication::instance());
    return *instance;
}

QUrl serviceBaseUrl(const SettingKey<QString> &key)
{
    const QString stored = Settings::get(key).trimmed();
    return QUrl(stored.isEmpty() ? key.defaultValue : stored);
}

QUrl join(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    QString tail = path;
    QString query;
    const qsizetype q = tail.indexOf(u'?');
    if (q >= 0) {
        query = tail.mid(q + 1);
        tail = tail.left(q);
    }
    if (!tail.startsWith(u'/'))
        tail.prepend(u'/');
    url.setPath(basePath + tail);
    if (q >= 0)
        url.setQuery(query);
    return url;
}

QNetworkRequest request(const QUrl &url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    return request;
}

} // namespace NetworkAccess
