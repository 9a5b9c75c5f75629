#include "foundation/NetworkAccess.h"

#include "foundation/SettingsKeys.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

QPointer<QNetworkAccessManager> &instance()
{
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

// Deleted while the application object is still whole: as one of its children the manager went
// only after QCoreApplication had cleared its instance, and an event its network thread took
// while the manager waited for that thread crashed the process at exit (null instance).
void deleteManager()
{
    delete instance().data();
}

} // namespace

namespace NetworkAccess {

QNetworkAccessManager &manager()
{
    // A child of the application, so its network thread never outlives the application.
    QPointer<QNetworkAccessManager> &manager = instance();
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        qAddPostRoutine(deleteManager);
    }
    return *manager;
}

QUrl serviceBaseUrl(const SettingKey<QString> &key)
{
    return QUrl(Settings::nonBlank(key));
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
