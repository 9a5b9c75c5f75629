// The two system trays Qt's icon can use, watched for real: the X11 tray selection held by a
// tray host on a display of the test's own, and a StatusNotifier watcher on the session bus.
#include "PrivateDisplay.h"
#include "TestMain.h"

#include "platform/desktop/StatusNotifierSystemTray.h"
#include "platform/x11/XEmbedSystemTray.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QThread>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

/// A StatusNotifier watcher as a panel registers it, on a connection of its own so that it
/// can leave the bus.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
public:
    FakeWatcher() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"mq-fake-watcher"_s)) {}
    ~FakeWatcher() override
    {
        leave();
        QDBusConnection::disconnectFromBus(u"mq-fake-watcher"_s);
    }

    bool isHostRegistered() const { return m_host; }

    bool join()
    {
        return m_bus.registerObject(u"/StatusNotifierWatcher"_s, this,
                                    QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals) &&
               m_bus.registerService(u"org.kde.StatusNotifierWatcher"_s);
    }
    void leave()
    {
        m_bus.unregisterService(u"org.kde.StatusNotifierWatcher"_s);
        m_bus.unregisterObject(u"/StatusNotifierWatcher"_s);
    }
    void setHost(bool registered)
    {
        m_host = registered;
        if (registered)
            Q_EMIT StatusNotifierHostRegistered();
        else
            Q_EMIT StatusNotifierHostUnregistered();
    }

Q_SIGNALS:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QDBusConnection m_bus;
    bool m_host = false;
};

/// The watcher on a thread of its own: it answers while the test waits for the bus.
class WatcherThread
{
public:
    WatcherThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this] { m_watcher = new FakeWatcher; });
    }
    ~WatcherThread()
    {
        run([this] { delete m_watcher; });
        m_thread.quit();
        m_thread.wait();
    }
    bool join()
    {
        bool joined = false;
        run([&] { joined = m_watcher->join(); });
        return joined;
    }
    void leave()
    {
        run([this] { m_watcher->leave(); });
    }
    void setHost(bool registered)
    {
        run([&] { m_watcher->setHost(registered); });
    }

private:
    void run(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    FakeWatcher *m_watcher = nullptr;
};

/// The backend made while DISPLAY names the private display, so it watches that one.
std::unique_ptr<XEmbedSystemTray> trayOn(const PrivateDisplay &display)
{
    const QByteArray desktop = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.name().toLocal8Bit());
    auto tray = std::make_unique<XEmbedSystemTray>();
    qputenv("DISPLAY", desktop);
    return tray;
}

} // namespace

class TestSystemTray : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theTestDesktopHasATray() { QVERIFY(XEmbedSystemTray().isAvailable()); }

    void anX11TrayThatComesAndGoesIsFollowed()
    {
        PrivateDisplay display;
        QVERIFY(display.start());
        const auto tray = trayOn(display);
        QVERIFY(!tray->isAvailable());
        QSignalSpy changes(tray.get(), &SystemTray::availabilityChanged);

        QVERIFY(display.startTray());
        QTRY_VERIFY_WITH_TIMEOUT(tray->isAvailable(), 10000);
        display.stopTray();
        QTRY_VERIFY_WITH_TIMEOUT(!tray->isAvailable(), 10000);
        // A panel that restarts.
        QVERIFY(display.startTray());
        QTRY_VERIFY_WITH_TIMEOUT(tray->isAvailable(), 10000);
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        QCOMPARE(changes.at(2).at(0).toBool(), true);
    }

    void aStatusNotifierHostThatComesAndGoesIsFollowed()
    {
        // The test desktop's tray speaks only the X11 protocol.
        QVERIFY(!StatusNotifierSystemTray::isHostRegistered());
        StatusNotifierSystemTray tray(false);
        QSignalSpy changes(&tray, &SystemTray::availabilityChanged);

        WatcherThread watcher;
        watcher.setHost(true);
        QVERIFY(watcher.join());
        QTRY_VERIFY_WITH_TIMEOUT(tray.isAvailable(), 10000);
        QVERIFY(StatusNotifierSystemTray::isHostRegistered());
        // The panel's host goes; then the watcher leaves the bus with a host registered.
        watcher.setHost(false);
        QTRY_VERIFY_WITH_TIMEOUT(!tray.isAvailable(), 10000);
        watcher.setHost(true);
        QTRY_VERIFY_WITH_TIMEOUT(tray.isAvailable(), 10000);
        watcher.leave();
        QTRY_VERIFY_WITH_TIMEOUT(!tray.isAvailable(), 10000);
        QVERIFY(!StatusNotifierSystemTray::isHostRegistered());
        QCOMPARE(changes.size(), 4);
    }
};

MQ_TEST_MAIN(TestSystemTray)
#include "tst_systemtray.moc"
