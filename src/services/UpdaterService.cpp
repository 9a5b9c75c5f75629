#include "services/UpdaterService.h"

#include "foundation/FileLogger.h"
#include "foundation/NetworkAccess.h"
#include "foundation/SettingsKeys.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>

#ifndef MQ_UPDATE_FEED_URL
#define MQ_UPDATE_FEED_URL ""
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

bool isWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s);
}

} // namespace

UpdaterService::UpdaterService(QObject *parent) : QObject(parent)
{
    m_dailyTimer.setInterval(24h);
    connect(&m_dailyTimer, &QTimer::timeout, this, [this] { check(false); });
    refreshCanCheck();
    scheduleAutomaticChecks();
    if (automaticallyChecksForUpdates() && m_canCheckForUpdates)
        QTimer::singleShot(0, this, [this] { check(false); });
}

QUrl UpdaterService::feedUrl()
{
    const QString text = Settings::get(SettingsKeys::updateFeedURL).value_or(QStringLiteral(MQ_UPDATE_FEED_URL));
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return isWebUrl(url) ? url : QUrl();
}

bool UpdaterService::automaticallyChecksForUpdates() const
{
    return Settings::get(SettingsKeys::automaticallyChecksForUpdates);
}

void UpdaterService::setAutomaticallyChecksForUpdates(bool enabled)
{
    Settings::set(SettingsKeys::automaticallyChecksForUpdates, enabled);
    scheduleAutomaticChecks();
}

void UpdaterService::scheduleAutomaticChecks()
{
    if (automaticallyChecksForUpdates() && !feedUrl().isEmpty())
        m_dailyTimer.start();
    else
        m_dailyTimer.stop();
}

void UpdaterService::refreshCanCheck()
{
    const bool canCheck = !m_checking && !feedUrl().isEmpty();
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

void UpdaterService::checkForUpdates()
{
    check(true);
}

QCoro::Task<void> UpdaterService::check(bool userInitiated)
{
    const QUrl feed = feedUrl();
    if (m_checking || feed.isEmpty())
        co_return;
    m_checking = true;
    refreshCanCheck();
    QString failure;
    try {
        std::unique_ptr<QNetworkReply> reply(NetworkAccess::manager().get(NetworkAccess::request(feed, 30s)));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            failure = reply->errorString();
        } else if (status != 200) {
            failure = u"The update feed answered with status %1."_s.arg(status);
        } else {
            const QJsonObject feedObject = QJsonDocument::fromJson(reply->readAll()).object();
            const QVersionNumber latest = QVersionNumber::fromString(feedObject.value(u"version"_s).toString());
            const QUrl page(feedObject.value(u"downloadURL"_s).toString(), QUrl::StrictMode);
            if (latest.isNull() || !isWebUrl(page)) {
                failure = u"The update feed could not be read."_s;
            } else if (latest > QVersionNumber::fromString(QStringLiteral(MQ_VERSION))) {
                Log::info(u"[UpdaterService] Version %1 is available"_s.arg(latest.toString()));
                Q_EMIT updateAvailable(latest.toString(), page);
            } else if (userInitiated) {
                Q_EMIT noUpdateAvailable();
            }
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = u"The update check failed."_s;
    }
    m_checking = false;
    refreshCanCheck();
    if (!failure.isEmpty()) {
        Log::error(u"[UpdaterService] Update check failed: "_s + failure);
        if (userInitiated)
            Q_EMIT checkFailed(failure);
    }
}
