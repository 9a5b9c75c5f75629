#include "TestMain.h"

#include "foundation/NextSignal.h"

#include <QCoroTask>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

class Emitter : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void fired(int value);
};

// Waits in a loop, as a coroutine that waits for a condition does; every pass has its own awaiter.
QCoro::Task<void> waitTimes(Emitter *emitter, int times, QList<bool> *results)
{
    for (int i = 0; i < times; ++i) {
        const bool emitted = co_await NextSignal(emitter, &Emitter::fired, 2s);
        results->append(emitted);
    }
}

} // namespace

class TestNextSignal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resumesOnceForEmissionsQueuedTogether_data()
    {
        QTest::addColumn<int>("emissions");
        QTest::addColumn<int>("waits");
        QTest::addColumn<QList<bool>>("expected");

        QTest::newRow("one emission, one wait") << 1 << 1 << QList<bool>{true};
        // Before, the second queued call resumed a coroutine that had already gone on: a crash.
        QTest::newRow("two emissions in one turn resume one wait once") << 2 << 1 << QList<bool>{true};
        QTest::newRow("three emissions in one turn do not wake the next wait") << 3 << 2 << QList<bool>{true, false};
    }

    void resumesOnceForEmissionsQueuedTogether()
    {
        QFETCH(int, emissions);
        QFETCH(int, waits);
        QFETCH(QList<bool>, expected);
        Emitter emitter;
        QList<bool> results;
        auto task = waitTimes(&emitter, waits, &results);
        for (int i = 0; i < emissions; ++i)
            Q_EMIT emitter.fired(i);
        QTRY_COMPARE_WITH_TIMEOUT(results, expected, 5000);
        // Nothing queued is left to run into a finished wait.
        QTest::qWait(50);
        QCOMPARE(results, expected);
    }

    void endsWithoutTheSignal_data()
    {
        QTest::addColumn<bool>("deleteSender");
        QTest::addColumn<int>("timeoutMs"); // -1: none

        QTest::newRow("the time-out passes") << false << 200;
        QTest::newRow("the sender is deleted while nothing else would end the wait") << true << -1;
    }

    void endsWithoutTheSignal()
    {
        QFETCH(bool, deleteSender);
        QFETCH(int, timeoutMs);
        auto *emitter = new Emitter;
        bool done = false;
        bool emitted = true;
        auto wait = [](Emitter *e, std::chrono::milliseconds timeout, bool *done, bool *emitted) -> QCoro::Task<void> {
            *emitted = co_await NextSignal(e, &Emitter::fired, timeout);
            *done = true;
        };
        auto task = wait(emitter, std::chrono::milliseconds(timeoutMs), &done, &emitted);
        if (deleteSender)
            delete emitter;
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QVERIFY(!emitted);
        if (!deleteSender)
            delete emitter;
    }
};

MQ_TEST_MAIN(TestNextSignal)
#include "tst_nextsignal.moc"
