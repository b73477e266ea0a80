// The high-resolution timer with its Qt hidden window: ticks reach the user-interface
// thread one event per posted message, in order, and die with the window.
#include "app/qtmessagewindow.h"
#include "support/highrestimer.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using lumivo::THighResTimer;
using lumivo::THRMessageWindow;
using lumivo::THRWindowFactory;

namespace {

// Every message posted through a window, in the order the window queued them.
class TPostLog {
public:
    void Posted(uint32_t message) { posted_.push_back(message); }
    std::vector<uint32_t> Messages() const {
        std::lock_guard<std::mutex> lock(mutex);
        return posted_;
    }
    mutable std::mutex mutex;

private:
    std::vector<uint32_t> posted_;
};

// The Qt window with a log in front of it. Logging and posting happen under one lock, so
// the log's order is the queue's order even with both timer threads posting.
class TLoggedWindow : public THRMessageWindow {
public:
    TLoggedWindow(std::unique_ptr<THRMessageWindow> window, std::shared_ptr<TPostLog> log)
        : window_(std::move(window)), log_(std::move(log)) {}
    bool Post(uint32_t message) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->Posted(message);
        return window_->Post(message);
    }

private:
    std::unique_ptr<THRMessageWindow> window_;
    std::shared_ptr<TPostLog> log_;
};

THRWindowFactory LoggedQtWindowFactory(const std::shared_ptr<TPostLog>& log) {
    return [log, qt = QtHRWindowFactory()](std::function<void(uint32_t)> handler) -> std::unique_ptr<THRMessageWindow> {
        return std::make_unique<TLoggedWindow>(qt(std::move(handler)), log);
    };
}

// What the UI thread saw: the events in order, and whether each came on the UI thread.
struct TSeen {
    std::vector<uint32_t> events;
    int offUiThread = 0;
    int wrongSender = 0;
};

std::unique_ptr<THighResTimer> WatchedTimer(const std::shared_ptr<TPostLog>& log, TSeen& seen) {
    auto timer = std::make_unique<THighResTimer>(LoggedQtWindowFactory(log));
    THighResTimer* expectedSender = timer.get();
    auto record = [&seen, expectedSender](uint32_t message) {
        return [&seen, expectedSender, message](THighResTimer* sender) {
            seen.events.push_back(message);
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++seen.offUiThread;
            if (sender != expectedSender)
                ++seen.wrongSender;
        };
    };
    timer->SetOnTimer(record(THighResTimer::WM_HRTIMER));
    timer->SetOnStopTimer(record(THighResTimer::WM_HRSTOPTIMER));
    timer->SetInterval(1);
    return timer;
}

int Count(const std::vector<uint32_t>& messages, uint32_t message) {
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

}  // namespace

class HRTimerTest : public QObject {
    Q_OBJECT

private slots:
    void windowDeliversEveryPostInOrderOnItsOwnThread() {
        std::vector<uint32_t> received;
        int offUiThread = 0;
        auto window = QtHRWindowFactory()([&](uint32_t message) {
            received.push_back(message);
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offUiThread;
        });
        constexpr uint32_t Posts = 5000;
        std::thread poster([&window] {
            for (uint32_t m = 1; m <= Posts; ++m)
                window->Post(m);
        });
        poster.join();

        QTRY_COMPARE(received.size(), size_t{Posts});
        for (uint32_t m = 1; m <= Posts; ++m)
            QCOMPARE(received[m - 1], m);
        QCOMPARE(offUiThread, 0);
    }

    void deletedWindowDropsItsQueuedPosts() {
        int received = 0;
        auto window = QtHRWindowFactory()([&](uint32_t) { ++received; });
        std::thread poster([&window] {
            for (uint32_t m = 1; m <= 100; ++m)
                window->Post(m);
        });
        poster.join();
        window.reset();
        QTest::qWait(50);
        QCOMPARE(received, 0);
    }

    void ticksArriveOnTheUiThreadOneEventPerPostInOrder() {
        auto log = std::make_shared<TPostLog>();
        TSeen seen;
        auto timer = WatchedTimer(log, seen);
        timer->SetEnabled(true);
        QTest::qWait(100);
        timer->SetEnabled(false);

        const std::vector<uint32_t> posted = log->Messages();
        QTRY_COMPARE(seen.events.size(), posted.size());
        QCOMPARE(seen.events, posted);
        QCOMPARE(Count(posted, THighResTimer::WM_HRSTOPTIMER), 1);
        QVERIFY2(Count(posted, THighResTimer::WM_HRTIMER) >= 10, "1 ms ticks over 100 ms");
        QCOMPARE(seen.offUiThread, 0);
        QCOMPARE(seen.wrongSender, 0);
    }

    void ticksQueuedBeforeDisablingAreStillRaised() {
        auto log = std::make_shared<TPostLog>();
        TSeen seen;
        auto timer = WatchedTimer(log, seen);
        timer->SetEnabled(true);
        QThread::msleep(30);  // a long handler: the ticks queue up meanwhile
        timer->SetEnabled(false);

        const std::vector<uint32_t> posted = log->Messages();
        QVERIFY(Count(posted, THighResTimer::WM_HRTIMER) > 0);
        QCOMPARE(seen.events.size(), size_t{0});
        QTRY_COMPARE(seen.events.size(), posted.size());
        QCOMPARE(seen.events, posted);
        QTest::qWait(20);
        QCOMPARE(seen.events.size(), posted.size());
    }

    void nothingIsRaisedAfterDestruction() {
        auto log = std::make_shared<TPostLog>();
        TSeen seen;
        auto timer = WatchedTimer(log, seen);
        timer->SetEnabled(true);
        QThread::msleep(30);
        timer.reset();

        const size_t posted = log->Messages().size();
        QVERIFY(posted > 0);
        QTest::qWait(50);
        QCOMPARE(seen.events.size(), size_t{0});
        QCOMPARE(log->Messages().size(), posted);
    }
};

QTEST_MAIN(HRTimerTest)
#include "hrtimer_test.moc"
