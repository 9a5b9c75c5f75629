#include "TestMain.h"

#include "dictation/InjectionHistory.h"

using namespace Qt::StringLiterals;

class TestInjectionHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsTheLastTenNewestFirst()
    {
        InjectionHistory history;
        const QDateTime before = QDateTime::currentDateTime();
        for (int i = 1; i <= 11; ++i)
            history.record(u"text %1"_s.arg(i), i % 2 ? std::optional<QString>(u"app.%1"_s.arg(i)) : std::nullopt);
        QCOMPARE(history.entries().size(), InjectionHistory::maxEntries);
        QCOMPARE(history.entries().first().text, u"text 2"_s);
        for (int i = 11; i >= 2; --i) {
            const auto entry = history.popLast();
            QVERIFY(entry);
            QCOMPARE(entry->text, u"text %1"_s.arg(i));
            QCOMPARE(entry->targetAppBundleID,
                     i % 2 ? std::optional<QString>(u"app.%1"_s.arg(i)) : std::optional<QString>());
            QVERIFY(entry->timestamp >= before && entry->timestamp <= QDateTime::currentDateTime());
        }
        QVERIFY(!history.popLast());
        QVERIFY(history.entries().isEmpty());
    }

    void emptyHistoryPopsNothing()
    {
        InjectionHistory history;
        QVERIFY(!history.popLast());
        history.record(QString(), std::nullopt);
        QVERIFY(history.popLast());
        QVERIFY(!history.popLast());
    }
};

MQ_TEST_MAIN(TestInjectionHistory)
#include "tst_injectionhistory.moc"
