// SPDX-License-Identifier: GPL-3.0-or-later
// The high-resolution timer on the Qt event loop: ticks reach the user-interface thread
// once per period, a busy thread catches up in one bounded run, and nothing comes after
// the timer is stopped or gone.
#include "app/qttimerwatcher.h"
#include "support/highrestimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <memory>

using lumivo::THighResTimer;
using lumivo::THRTimerError;
using lumivo::THRTimerFdApi;

namespace {

// What the UI thread saw.
struct TSeen {
    // Each field counts call-backs as the UI thread received them: ticks counts OnTimer calls and
    // stops counts OnStopTimer calls.
    int ticks = 0;
    int stops = 0;
    // offUiThread and wrongSender stay 0 while every call-back runs on the application's thread
    // and names the timer that raised it.
    int offUiThread = 0;
    int wrongSender = 0;
};

// Builds a timer on the Qt watcher with the given timer-fd API, the system one unless a test
// passes its own, and wires both call-backs to count into seen. It sets a 1 ms interval but does
// not start the timer. seen must outlive the timer, because the lambdas hold it by reference.
std::unique_ptr<THighResTimer> WatchedTimer(TSeen& seen, THRTimerFdApi api = lumivo::SystemTimerFdApi())
{
    auto timer = std::make_unique<THighResTimer>(QtHRWatcherFactory(), std::move(api));
    // The raw pointer is taken before the unique_ptr is returned; moving the unique_ptr does not
    // move the object, so the comparison in check still holds.
    THighResTimer* expectedSender = timer.get();
    const auto check = [&seen, expectedSender](THighResTimer* sender) {
        // The application instance belongs to the thread that created it, so any call-back raised
        // from another thread is counted here.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++seen.offUiThread;
        if (sender != expectedSender) ++seen.wrongSender;
    };
    // A test that sets its own OnTimer replaces this lambda; only OnStopTimer then keeps the
    // thread and sender checks.
    timer->SetOnTimer([&seen, check](THighResTimer* sender) {
        ++seen.ticks;
        check(sender);
    });
    timer->SetOnStopTimer([&seen, check](THighResTimer* sender) {
        ++seen.stops;
        check(sender);
    });
    // Every count in these tests follows from this 1 ms period. For example, 30 ms of stall owes
    // about 30 ticks.
    timer->SetInterval(1);
    return timer;
}

}  // namespace

class HRTimerTest : public QObject {
    Q_OBJECT

private slots:
    void ticksArriveOnTheUiThreadOncePerPeriod()
    {
        TSeen seen;
        auto timer = WatchedTimer(seen);
        QElapsedTimer elapsed;
        elapsed.start();
        // The elapsed clock starts first, so it covers every period the timer can have run.
        StartHRTimer(*timer);
        // qWait runs the event loop, which is the only way ticks reach the handler; a plain sleep
        // delivers none.
        QTest::qWait(100);
        timer->SetEnabled(false);

        QVERIFY2(seen.ticks >= 10, "1 ms ticks over 100 ms");
        // At one tick per millisecond, the tick count cannot exceed the elapsed milliseconds. For
        // example, 104 ms allows at most 104 ticks.
        QVERIFY2(seen.ticks <= elapsed.elapsed(), "more ticks than periods");
        // The timer's own delivered counter must match the handler's count, so no tick is counted
        // without being raised.
        QCOMPARE(uint64_t(seen.ticks), timer->TickCounts().delivered);
        // Disabling a timer that has delivered ticks raises OnStopTimer exactly once.
        QCOMPARE(seen.stops, 1);
        QCOMPARE(seen.offUiThread, 0);
        QCOMPARE(seen.wrongSender, 0);
    }

    void aBusyUiThreadCatchesUp()
    {
        TSeen seen;
        auto timer = WatchedTimer(seen);
        StartHRTimer(*timer);
        // msleep blocks the UI thread without processing events, so no tick can be raised during
        // it; that is why the count is still 0 on the next line.
        QThread::msleep(30);  // a long handler
        QCOMPARE(seen.ticks, 0);
        // QTRY_VERIFY runs the event loop until the condition holds. The 30 owed periods must come
        // out in one run; 29 allows for a period that is not yet due.
        QTRY_VERIFY2(seen.ticks >= 29, "periods of the stall were lost");

        const lumivo::THRTickCounts counts = timer->TickCounts();
        // madeUp counts periods raised by the catch-up rather than on a wake-up of their own.
        QVERIFY(counts.madeUp >= 28);
        // A 30 ms stall stays under the catch-up limit. Only if the sleep ran long enough for
        // about 100 ticks may some periods be dropped.
        if (seen.ticks < 100) QCOMPARE(counts.dropped, uint64_t{0});  // unless the sleep overran the limit
    }

    void aStallBeyondTheLimitIsDroppedNotQueued()
    {
        TSeen seen;
        auto timer = WatchedTimer(seen);
        StartHRTimer(*timer);
        // 300 ms owes about 300 periods. At most about 100 are made up and at least 199 are
        // dropped, so 99 plus 199 stays within the 300 owed.
        QThread::msleep(300);
        QTRY_VERIFY(timer->TickCounts().madeUp >= 99);
        const lumivo::THRTickCounts counts = timer->TickCounts();
        QVERIFY(counts.dropped >= 199);
        // The ticks actually raised are about the made-up periods plus a few regular ones;
        // anything near 300 would mean the dropped periods were queued.
        QVERIFY2(seen.ticks < 150, "periods beyond the limit were raised");

        // Afterwards the ticks come one period at a time again.
        const uint64_t wakeups = timer->TickCounts().wakeups;
        // Ten further wake-ups show the timer carries on period by period after dropping the
        // excess.
        QTRY_VERIFY(timer->TickCounts().wakeups >= wakeups + 10);
    }

    // Input that arrives during a catch-up waits for ten ticks, not for all that are owed.
    void inputIsHandledBetweenTheTicksOfACatchUp()
    {
        TSeen seen;
        auto timer = WatchedTimer(seen);
        // -1 marks that the queued input has not run yet.
        int ticksBeforeInput = -1;
        QObject input;
        // On the first tick, a call is queued on input. It can run only when the catch-up hands
        // control back to the event loop, so it records how many ticks one turn raised.
        timer->SetOnTimer([&](THighResTimer*) {
            if (++seen.ticks == 1)
                QMetaObject::invokeMethod(&input, [&] { ticksBeforeInput = seen.ticks; }, Qt::QueuedConnection);
        });
        StartHRTimer(*timer);
        // The 300 ms sleep leaves about a hundred ticks owed after the limit, which is several
        // turns' worth.
        QThread::msleep(300);  // a hundred ticks owed
        QTRY_VERIFY(ticksBeforeInput >= 0);
        // The input ran after exactly one turn of TicksPerTurn ticks, not after the whole
        // catch-up.
        QCOMPARE(ticksBeforeInput, int(THighResTimer::TicksPerTurn));
        // The remaining owed ticks still arrive after the input.
        QTRY_VERIFY(seen.ticks >= 100);
    }

    void aTurnOwedWhenTheTimerIsDestroyedRaisesNothing()
    {
        TSeen seen;
        auto timer = WatchedTimer(seen);
        QObject closer;
        // Replaces the counting OnTimer. Only the first tick queues the reset, which lands in the
        // event queue before the catch-up's request for its next turn.
        timer->SetOnTimer([&](THighResTimer*) {
            // Queued ahead of the call-back the catch-up asks for after its first ten ticks.
            if (++seen.ticks == 1) QMetaObject::invokeMethod(&closer, [&] { timer.reset(); }, Qt::QueuedConnection);
        });
        StartHRTimer(*timer);
        QThread::msleep(300);
        // Waits until the queued reset has destroyed the timer.
        QTRY_VERIFY(!timer);
        // Gives any leftover queued call-back 50 ms to fire; none may.
        QTest::qWait(50);
        // Only the first turn was raised; the turn that was owed when the timer died raised
        // nothing.
        QCOMPARE(seen.ticks, int(THighResTimer::TicksPerTurn));
    }

    void noTickAfterDisablingEvenWhenPeriodsWereDue()
    {
        TSeen seen;
        auto timer = WatchedTimer(seen);
        StartHRTimer(*timer);
        QThread::msleep(30);
        // The timer is disabled while about 30 periods are owed but before the loop has delivered
        // any of them.
        timer->SetEnabled(false);
        QTest::qWait(50);
        QCOMPARE(seen.ticks, 0);
        // Unlike the first test, where ticks had arrived before the disable, no stop call-back is
        // expected here.
        QCOMPARE(seen.stops, 0);
    }

    void nothingIsRaisedAfterDestruction()
    {
        TSeen seen;
        auto timer = WatchedTimer(seen);
        StartHRTimer(*timer);
        QThread::msleep(30);
        // Destroys the timer with periods owed; seen is still alive, so any late call-back would
        // be counted.
        timer.reset();
        QTest::qWait(50);
        QCOMPARE(seen.ticks, 0);
        QCOMPARE(seen.stops, 0);
    }

    void modalLoopsKeepTheTicksComing_data()
    {
        // insideATick chooses where the nested event loop starts: from a queued call, as a button
        // would, or from inside the first tick's handler.
        QTest::addColumn<bool>("insideATick");
        QTest::newRow("dialog opened by a button") << false;
        QTest::newRow("error box opened by a tick") << true;
    }

    void modalLoopsKeepTheTicksComing()
    {
        QFETCH(bool, insideATick);
        TSeen seen;
        auto timer = WatchedTimer(seen);
        int ticksInLoop = -1;
        // Runs a nested QEventLoop for 100 ms and counts the ticks raised while it spins. In the
        // insideATick case, this means ticks must come while a tick handler has not yet returned.
        const auto modal = [&] {
            const int before = seen.ticks;
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            ticksInLoop = seen.ticks - before;
        };
        if (insideATick) {
            timer->SetOnTimer([&](THighResTimer*) {
                ++seen.ticks;
                if (seen.ticks == 1) modal();
            });
        } else {
            // A zero-delay single shot runs modal once the main loop spins, which first happens
            // inside QTRY_VERIFY.
            QTimer::singleShot(0, modal);
        }
        StartHRTimer(*timer);
        // ticksInLoop stays -1 until the nested loop has returned.
        QTRY_VERIFY(ticksInLoop >= 0);
        // At 1 ms, 100 ms of nested loop should give about 100 ticks; 10 is the floor.
        QVERIFY2(ticksInLoop >= 10, qPrintable(QStringLiteral("%1 ticks in 100 ms").arg(ticksInLoop)));
    }

    // With batched ticks the wake-up comes only when due; before an event the loop brings in
    // the owed periods are raised, but never before one a handler sends while it runs.
    void catchUpComesBeforeQueuedCallsNotInsideAHandler()
    {
        THighResTimer timer(QtHRWatcherFactory());
        timer.SetInterval(1);
        uint64_t ticks = 0;
        // With batched ticks, one call carries n owed periods, so ticks sums n. The second lambda
        // supplies the catch-up limit to the timer.
        timer.SetOnTicks([&](THighResTimer*, uint32_t n) { ticks += n; }, [&] { return timer.CatchUpLimit(); });
        // catchup lives for the whole test. What the assertions check is when it raises owed
        // periods: before the next queued call, never inside the running handler.
        const TTickCatchUp catchup(timer);
        StartHRTimer(timer);

        QObject target;
        int64_t raisedInsideTheHandler = -1;
        uint64_t atTheHandlersEnd = 0;
        int64_t raisedBeforeTheNextCall = -1;
        QMetaObject::invokeMethod(
            &target,
            [&] {
                const uint64_t before = ticks;
                // Blocks the handler for 20 ms, so about 20 periods fall due while it runs.
                QThread::msleep(20);
                QEvent sent(QEvent::User);
                // sendEvent dispatches synchronously inside this handler; the owed periods must
                // not be raised during it.
                QCoreApplication::sendEvent(&target, &sent);
                raisedInsideTheHandler = static_cast<int64_t>(ticks - before);
                atTheHandlersEnd = ticks;
            },
            Qt::QueuedConnection);
        // This second queued call runs only after the first handler has returned, so the
        // difference counts what was raised between the two calls.
        QMetaObject::invokeMethod(
            &target, [&] { raisedBeforeTheNextCall = static_cast<int64_t>(ticks - atTheHandlersEnd); },
            Qt::QueuedConnection);
        QTRY_VERIFY(raisedBeforeTheNextCall >= 0);
        // Stops the timer before the comparisons; both values were already fixed inside the
        // handlers.
        timer.SetEnabled(false);
        QCOMPARE(raisedInsideTheHandler, int64_t{0});
        // 20 ms of stall at 1 ms should give at least 19 raised periods before the next call.
        QVERIFY2(raisedBeforeTheNextCall >= 19, qPrintable(QString::number(raisedBeforeTheNextCall)));
    }

    void aTimerThatCannotStartIsReportedInGermanAndLogged()
    {
        THRTimerFdApi api = lumivo::SystemTimerFdApi();
        // Only create is replaced: it sets errno to EMFILE and returns -1, as a failing
        // timerfd_create does.
        api.create = [] {
            errno = EMFILE;
            return -1;
        };
        TSeen seen;
        auto timer = WatchedTimer(seen, api);
        // QTest fails the test if this exact warning is not logged, so logging the failure is part
        // of the check.
        QTest::ignoreMessage(QtWarningMsg, "timerfd_create failed: Too many open files");
        try {
            StartHRTimer(*timer);
            // Reached only if starting did not throw.
            QFAIL("no error");
        } catch (const THRTimerError& e) {
            // The user sees a German text that names the failing call and the errno symbol.
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Der Zeitgeber konnte nicht gestartet werden (timerfd_create: EMFILE)"));
        }
        // A failed start leaves the timer disabled.
        QVERIFY(!timer->Enabled());
    }
};

QTEST_MAIN(HRTimerTest)
#include "hrtimer_test.moc"
