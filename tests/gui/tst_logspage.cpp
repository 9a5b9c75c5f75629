#include "TestMain.h"

#include "PageDriver.h"
#include "Screenshot.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "ui/main/pages/LogsPageView.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace Qt::StringLiterals;

class TestLogsPage : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogsPageView> m_page;

    LogsPageView &openPage()
    {
        m_page = std::make_unique<LogsPageView>();
        PageDriver::show(m_page.get(), QSize(620, 560));
        return *m_page;
    }

    /// Replaces the log file's content once every queued write is done.
    static void writeLogFile(const QByteArray &content)
    {
        FileLogger::shared().readLog();
        QFile file(FileLogger::shared().logFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    bool enabled(const QString &name) const { return m_page->findChild<QPushButton *>(name)->isEnabled(); }
    QScrollBar *scrollBar() const { return m_page->findChild<QPlainTextEdit *>(u"logContents"_s)->verticalScrollBar(); }

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }
    void cleanup() { m_page.reset(); }

    void aMissingOrEmptyLogShowsThePlaceholder_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing file") << true;
        QTest::newRow("empty file") << false;
    }

    void aMissingOrEmptyLogShowsThePlaceholder()
    {
        QFETCH(bool, missing);
        writeLogFile({});
        if (missing)
            QVERIFY(QFile::remove(FileLogger::shared().logFilePath()));
        LogsPageView &page = openPage();
        QCOMPARE(page.logContents(), QString());
        auto *text = page.findChild<QPlainTextEdit *>(u"logContents"_s);
        QCOMPARE(text->toPlainText(), QString());
        QCOMPARE(text->placeholderText(), u"No log entries yet."_s);
        QVERIFY(!enabled(u"copy"_s));
        QVERIFY(!enabled(u"clear"_s));
        QVERIFY(enabled(u"refresh"_s));
        Screenshot::save(&page, u"page-logs-empty"_s);
    }

    void aLongLogOpensAtItsEndAndRefreshStaysPut()
    {
        QByteArray content;
        for (int i = 0; i < 12000; ++i)
            content += "[2026-01-01 10:00:00] [INFO] [Test] line " + QByteArray::number(i) + " of a long log\n";
        QVERIFY(content.size() > 500000);
        writeLogFile(content);
        LogsPageView &page = openPage();
        QCOMPARE(page.logContents(), QString::fromUtf8(content));
        QVERIFY(scrollBar()->maximum() > 0);
        QTRY_COMPARE(scrollBar()->value(), scrollBar()->maximum());
        Screenshot::save(&page, u"page-logs"_s);

        // Refresh shows new lines without moving to the end.
        scrollBar()->setValue(10);
        Log::info(u"[Test] written after opening"_s);
        page.findChild<QPushButton *>(u"refresh"_s)->click();
        QVERIFY(page.logContents().endsWith(u"[INFO] [Test] written after opening\n"_s));
        QCOMPARE(scrollBar()->value(), 10);
    }

    void copyPutsExactlyTheShownText()
    {
        writeLogFile("[2026-01-01 10:00:00] [INFO] [Test] first ✓\n[2026-01-01 10:00:01] [ERROR] [Test] second\n");
        QGuiApplication::clipboard()->setText(u"what was there before"_s);
        LogsPageView &page = openPage();
        page.findChild<QPushButton *>(u"copy"_s)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), page.logContents());
        QVERIFY(page.logContents().endsWith(u"[ERROR] [Test] second\n"_s));
    }

    void clearEmptiesThePageAtOnceAndTheFileAfterwards()
    {
        writeLogFile("[2026-01-01 10:00:00] [INFO] [Test] before the clear\n");
        LogsPageView &page = openPage();
        QVERIFY(enabled(u"clear"_s));
        page.findChild<QPushButton *>(u"clear"_s)->click();
        QCOMPARE(page.logContents(), QString());
        QVERIFY(!enabled(u"copy"_s));
        QVERIFY(!enabled(u"clear"_s));
        Log::info(u"[Test] after the clear"_s);
        page.findChild<QPushButton *>(u"refresh"_s)->click();
        QVERIFY(!page.logContents().contains(u"before the clear"_s));
        QVERIFY(page.logContents().contains(u"[Test] after the clear"_s));
    }
};

MQ_TEST_MAIN(TestLogsPage)
#include "tst_logspage.moc"
