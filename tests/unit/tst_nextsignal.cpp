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

QCoro::Task<void> waitOnce(Emitter *emitter, std::chrono::milliseconds timeout, bool *done, bool *emitted)
{
    *emitted = co_await NextSignal(emitter, &Emitter::fired, timeout);
    *done = true;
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

    void endsWithoutTheSignalAtTheTimeOut()
    {
        Emitter emitter;
        bool done = false;
        bool emitted = true;
        auto task = waitOnce(&emitter, 200ms, &done, &emitted);
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QVERIFY(!emitted);
    }

    // The sender is mostly the waiting coroutine's own object: going on would run on a deleted
    // object (seen under AddressSanitizer when a dictation's owner went while it waited).
    void neverResumesOnceTheSenderIsGone_data()
    {
        QTest::addColumn<bool>("emitFirst");
        QTest::addColumn<int>("timeoutMs"); // -1: none

        QTest::newRow("deleted while waiting") << false << -1;
        QTest::newRow("deleted while waiting with a time-out") << false << 100;
        QTest::newRow("emitted, then deleted in the same turn") << true << -1;
    }

    void neverResumesOnceTheSenderIsGone()
    {
        QFETCH(bool, emitFirst);
        QFETCH(int, timeoutMs);
        auto *emitter = new Emitter;
        bool done = false;
        bool emitted = false;
        auto task = waitOnce(emitter, std::chrono::milliseconds(timeoutMs), &done, &emitted);
        if (emitFirst)
            Q_EMIT emitter->fired(1);
        delete emitter;
        QTest::qWait(300);
        QVERIFY(!done);
    }
};

MQ_TEST_MAIN(TestNextSignal)
#include "tst_nextsignal.moc"
