#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUrl>

/// Tells the user when a newer version exists; never downloads or runs anything.
/// The feed at the setting "updateFeedURL" (build-time default, empty = no checks) is a JSON
/// object {"version": "1.2.3", "downloadURL": "https://..."}; the download page must be
/// http or https. Main thread.
class UpdaterService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(
        bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE setAutomaticallyChecksForUpdates)
public:
    explicit UpdaterService(QObject *parent = nullptr);

    /// A feed is configured and no check is running.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    /// The stored "automaticallyChecksForUpdates" (default false): a check at start and daily.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);
    /// Checks now; the answer comes as one of the three signals below.
    void checkForUpdates();

    /// The configured feed, or an empty URL when none (or not http/https).
    static QUrl feedUrl();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void updateAvailable(const QString &version, const QUrl &downloadPage);
    /// Only for checks the user asked for.
    void noUpdateAvailable();
    void checkFailed(const QString &message);

private:
    QCoro::Task<void> check(bool userInitiated);
    void refreshCanCheck();
    void scheduleAutomaticChecks();

    bool m_canCheckForUpdates = false;
    bool m_checking = false;
    QTimer m_dailyTimer;
};
