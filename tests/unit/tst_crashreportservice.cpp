#include "TestMain.h"

#include "MockHttpServer.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "services/CrashReportService.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

int childMain(const QString &mode)
{
    Settings::initialize();
    CrashReportService::configure();
    if (mode == u"segv"_s) {
        raise(SIGSEGV);
    } else if (mode == u"exception"_s) {
        // Nobody catches it: std::terminate with the exception in flight.
        throw std::runtime_error("dictated words sk-should-not-appear");
    } else if (mode == u"abort"_s) {
        std::abort();
    }
    return 0;
}

QStringList reports(const QString &pattern = u"*.crash"_s)
{
    return QDir(CrashReportService::crashDirectory()).entryList({pattern}, QDir::Files, QDir::Name);
}

void removeReports()
{
    QDir dir(CrashReportService::crashDirectory());
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

} // namespace

class TestCrashReportService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        Settings::sync();
        removeReports();
        FileLogger::shared().clearLog();
        // The clear is queued; a child process must not write before it has happened.
        QCOMPARE(FileLogger::shared().readLog(), QString());
    }

    void aCrashWritesAReportTheNextLaunchNotes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("cause");
        QTest::newRow("segmentation fault") << u"segv"_s << QByteArray("cause: SIGSEGV");
        QTest::newRow("uncaught exception") << u"exception"_s << QByteArray("cause: uncaught exception");
        QTest::newRow("abort") << u"abort"_s << QByteArray("cause: SIGABRT");
    }

    void aCrashWritesAReportTheNextLaunchNotes()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, cause);
        QCOMPARE(runTestChild(mode), -1); // died of the signal
        const QStringList written = reports();
        QCOMPARE(written.size(), 1); // one report, even when terminate ends in abort
        const QString path = CrashReportService::crashDirectory() + u'/' + written.first();
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray report = file.readAll();
        QVERIFY(report.startsWith("Murmelquill crash report\nversion: " MQ_VERSION "\n"));
        QVERIFY2(report.contains(cause), report.constData());
        QVERIFY(report.contains("backtrace:\n"));
        QVERIFY(!report.contains("sk-should-not-appear"));
        QVERIFY(!report.contains("dictated"));

        // The next launch logs it once and keeps the file.
        QCOMPARE(runTestChild(u"launch"_s), 0);
        QVERIFY(FileLogger::shared().readLog().contains(
            u"[CrashReportService] Found a crash report from an earlier run: "_s + path));
        QVERIFY(reports().isEmpty());
        QCOMPARE(reports(u"*.crash.seen"_s).size(), 1);
        FileLogger::shared().clearLog();
        // The clear is queued; a child process must not write before it has happened.
        QCOMPARE(FileLogger::shared().readLog(), QString());
        QCOMPARE(runTestChild(u"launch"_s), 0);
        QVERIFY(!FileLogger::shared().readLog().contains(u"Found a crash report"_s));
    }

    void reportsAreSentOnlyToAConfiguredEndpoint()
    {
        QCOMPARE(runTestChild(u"segv"_s), -1);
        QCOMPARE(reports().size(), 1);
        MockHttpServer server;
        server.setDefaultResponse(MockResponse::text(200, "thanks"));
        Settings::setValue(u"crashReportEndpoint"_s, server.url().toString() + u"/reports"_s);
        Settings::sync();
        CrashReportService::configure();
        QVERIFY(server.waitForRequests(1, 10000));
        QCOMPARE(server.requests().first().method, QByteArray("POST"));
        QVERIFY(server.requests().first().body.startsWith("Murmelquill crash report\n"));
        QTRY_COMPARE(reports(u"*.sent"_s).size(), 1);
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestCrashReportService, childMain)
#include "tst_crashreportservice.moc"
