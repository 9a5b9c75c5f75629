#include "TestMain.h"

#include "MockHttpServer.h"
#include "foundation/Settings.h"
#include "services/UpdaterService.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {
QByteArray feed(const char *version, const char *page)
{
    return QByteArray("{\"version\":\"") + version + "\",\"downloadURL\":\"" + page + "\"}";
}
} // namespace

class TestUpdaterService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
    }

    void cannotCheckWithoutAFeed_data()
    {
        QTest::addColumn<QVariant>("feed");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("empty") << QVariant(u""_s);
        QTest::newRow("file URL") << QVariant(u"file:///etc/passwd"_s);
        QTest::newRow("not text") << QVariant(true);
    }

    void cannotCheckWithoutAFeed()
    {
        QFETCH(QVariant, feed);
        if (feed.isValid())
            Settings::setValue(u"updateFeedURL"_s, feed);
        UpdaterService updater;
        QVERIFY(!updater.canCheckForUpdates());
        QSignalSpy available(&updater, &UpdaterService::updateAvailable);
        QSignalSpy failed(&updater, &UpdaterService::checkFailed);
        updater.checkForUpdates();
        QTest::qWait(50);
        QCOMPARE(available.size() + failed.size(), 0);
    }

    void automaticChecksSettingRoundTrips()
    {
        UpdaterService updater;
        QCOMPARE(updater.automaticallyChecksForUpdates(), false);
        updater.setAutomaticallyChecksForUpdates(true);
        QCOMPARE(Settings::boolValue(u"automaticallyChecksForUpdates"_s, false), true);
        QCOMPARE(UpdaterService().automaticallyChecksForUpdates(), true);
        updater.setAutomaticallyChecksForUpdates(false);
        QCOMPARE(updater.automaticallyChecksForUpdates(), false);
    }

    void checkTellsWhatTheFeedSays_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("version");
        QTest::newRow("newer") << 200 << feed("99.1", "https://example.org/get") << u"available"_s << u"99.1"_s;
        QTest::newRow("same") << 200 << feed(MQ_VERSION, "https://x.org") << u"none"_s << QString();
        QTest::newRow("older") << 200 << feed("0.0.1", "https://x.org") << u"none"_s << QString();
        QTest::newRow("download page not on the web")
            << 200 << feed("99", "file:///bin/sh") << u"failed"_s << QString();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << u"failed"_s << QString();
        QTest::newRow("server error") << 500 << feed("99", "https://x.org") << u"failed"_s << QString();
    }

    void checkTellsWhatTheFeedSays()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(QString, version);
        MockHttpServer server;
        server.enqueue(MockResponse::json(status, body));
        Settings::setValue(u"updateFeedURL"_s, server.url().toString() + u"/feed.json"_s);
        UpdaterService updater;
        QVERIFY(updater.canCheckForUpdates());
        QSignalSpy canCheck(&updater, &UpdaterService::canCheckForUpdatesChanged);
        QSignalSpy available(&updater, &UpdaterService::updateAvailable);
        QSignalSpy none(&updater, &UpdaterService::noUpdateAvailable);
        QSignalSpy failed(&updater, &UpdaterService::checkFailed);
        updater.checkForUpdates();
        QVERIFY(!updater.canCheckForUpdates()); // while the check runs
        QTRY_COMPARE(available.size() + none.size() + failed.size(), 1);
        QVERIFY(updater.canCheckForUpdates());
        QCOMPARE(canCheck.size(), 2);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(server.requests().first().path, QByteArray("/feed.json"));
        if (outcome == u"available"_s) {
            QCOMPARE(available.size(), 1);
            QCOMPARE(available.first().at(0).toString(), version);
            QCOMPARE(available.first().at(1).toUrl(), QUrl(u"https://example.org/get"_s));
        } else if (outcome == u"none"_s) {
            QCOMPARE(none.size(), 1);
        } else {
            QCOMPARE(failed.size(), 1);
        }
    }
};

MQ_TEST_MAIN(TestUpdaterService)
#include "tst_updaterservice.moc"
