#include "support/highrestimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumivo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Long enough that only a broken timer runs into it.
constexpr auto Patience = 5s;

// What the fake hidden window saw. The timer threads post into it; the test thread pumps
// it, standing in for the user-interface thread's message loop.
class TFakeWindowLog {
public:
    // Runs on the posting thread before a message is queued; set it before enabling.
    std::function<void(uint32_t)> beforePost;
    // How long a window keeps living after it was marked destroyed, so that a post racing
    // with its destruction lands in the log instead of in freed memory.
    std::chrono::milliseconds lingerOnDestroy{0};

    bool Post(uint32_t message) {
        const Clock::time_point now = Clock::now();
        if (beforePost)
            beforePost(message);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (destroyed_)
                ++postsAfterDestruction_;
            queue_.push_back(message);
            if (message == THighResTimer::WM_HRTIMER) {
                periodicPostTimes_.push_back(now);
            } else if (message == THighResTimer::WM_HRSTOPTIMER) {
                ++oneShotPosts_;
            }
        }
        posted_.notify_all();
        return true;
    }

    void Attach(std::function<void(uint32_t)> handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++windowsCreated_;
        handler_ = std::move(handler);
    }

    // The window is gone: its queue goes with it, and its handler is never called again.
    void Destroy() {
        std::lock_guard<std::mutex> lock(mutex_);
        destroyed_ = true;
        queue_.clear();
        handler_ = nullptr;
    }

    // Hands every queued message to the component, in order; the number handed over.
    int Pump() {
        int handled = 0;
        for (;;) {
            uint32_t message;
            std::function<void(uint32_t)> handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty())
                    return handled;
                message = queue_.front();
                queue_.pop_front();
                handler = handler_;
            }
            if (handler)
                handler(message);
            ++handled;
        }
    }

    // Delivers one message as if the window's loop had dispatched it.
    void Deliver(uint32_t message) {
        std::function<void(uint32_t)> handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler = handler_;
        }
        ASSERT_TRUE(handler) << "no live window";
        handler(message);
    }

    // Pumps until done() holds; false after Patience.
    bool PumpUntil(const std::function<bool()>& done) {
        const Clock::time_point giveUp = Clock::now() + Patience;
        for (;;) {
            Pump();
            if (done())
                return true;
            if (Clock::now() > giveUp)
                return false;
            std::unique_lock<std::mutex> lock(mutex_);
            posted_.wait_for(lock, 10ms, [this] { return !queue_.empty(); });
        }
    }

    // Waits, without pumping, until at least count messages are queued.
    bool WaitForQueued(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return posted_.wait_for(lock, Patience, [&] { return queue_.size() >= count; });
    }

    bool WaitForPeriodicPosts(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return posted_.wait_for(lock, Patience, [&] { return periodicPostTimes_.size() >= count; });
    }

    size_t PeriodicPosts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return periodicPostTimes_.size();
    }
    std::vector<Clock::time_point> PeriodicPostTimes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return periodicPostTimes_;
    }
    size_t OneShotPosts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return oneShotPosts_;
    }
    size_t Queued() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }
    int WindowsCreated() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return windowsCreated_;
    }
    bool Destroyed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return destroyed_;
    }
    size_t PostsAfterDestruction() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return postsAfterDestruction_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<uint32_t> queue_;
    std::vector<Clock::time_point> periodicPostTimes_;
    size_t oneShotPosts_ = 0;
    int windowsCreated_ = 0;
    bool destroyed_ = false;
    size_t postsAfterDestruction_ = 0;
    std::function<void(uint32_t)> handler_;
};

class TFakeWindow : public THRMessageWindow {
public:
    TFakeWindow(std::shared_ptr<TFakeWindowLog> log, std::function<void(uint32_t)> handler)
        : log_(std::move(log)) {
        log_->Attach(std::move(handler));
    }
    ~TFakeWindow() override {
        log_->Destroy();
        std::this_thread::sleep_for(log_->lingerOnDestroy);
    }
    bool Post(uint32_t message) override { return log_->Post(message); }

private:
    std::shared_ptr<TFakeWindowLog> log_;
};

THRWindowFactory FakeWindowFactory(const std::shared_ptr<TFakeWindowLog>& log) {
    return [log](std::function<void(uint32_t)> handler) -> std::unique_ptr<THRMessageWindow> {
        return std::make_unique<TFakeWindow>(log, std::move(handler));
    };
}

// The events raised, counted on the pumping thread.
struct TRaised {
    int timer = 0;
    int stopTimer = 0;
};

class HighResTimerTest : public ::testing::Test {
protected:
    HighResTimerTest() : log(std::make_shared<TFakeWindowLog>()), timer(std::make_unique<THighResTimer>(FakeWindowFactory(log))) {
        timer->SetOnTimer([this](THighResTimer*) { ++raised.timer; });
        timer->SetOnStopTimer([this](THighResTimer*) { ++raised.stopTimer; });
    }

    std::shared_ptr<TFakeWindowLog> log;
    std::unique_ptr<THighResTimer> timer;
    TRaised raised;
};

TEST_F(HighResTimerTest, ConstructionSetsDefaultsAndCreatesOneWindow) {
    THighResTimer fresh(FakeWindowFactory(log));
    EXPECT_EQ(fresh.Interval(), 1000u);
    EXPECT_EQ(fresh.Accuracy(), 0u);
    EXPECT_FALSE(fresh.Enabled());
    EXPECT_FALSE(fresh.OnTimer());
    EXPECT_FALSE(fresh.OnStopTimer());
    EXPECT_EQ(log->WindowsCreated(), 2);  // the fixture's timer and this one
}

TEST_F(HighResTimerTest, WritesWhileDisabledStartNothing) {
    timer->SetInterval(1);
    timer->SetAccuracy(1);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(log->PeriodicPosts(), 0u);
    EXPECT_EQ(log->OneShotPosts(), 0u);
}

TEST_F(HighResTimerTest, WindowMessagesRaiseTheEventsWithTheComponentAsSender) {
    std::vector<std::pair<std::string, THighResTimer*>> calls;
    timer->SetOnTimer([&](THighResTimer* sender) { calls.emplace_back("OnTimer", sender); });
    timer->SetOnStopTimer([&](THighResTimer* sender) { calls.emplace_back("OnStopTimer", sender); });

    log->Deliver(THighResTimer::WM_HRSTOPTIMER);
    log->Deliver(THighResTimer::WM_HRTIMER);
    log->Deliver(0x1402);  // any other message is not ours
    log->Deliver(0);

    const std::vector<std::pair<std::string, THighResTimer*>> expected{{"OnStopTimer", timer.get()},
                                                                       {"OnTimer", timer.get()}};
    EXPECT_EQ(calls, expected);
}

TEST_F(HighResTimerTest, UnboundEventsIgnoreTheirMessages) {
    timer->SetOnTimer(nullptr);
    timer->SetOnStopTimer(nullptr);
    log->Deliver(THighResTimer::WM_HRTIMER);
    log->Deliver(THighResTimer::WM_HRSTOPTIMER);
    EXPECT_EQ(raised.timer, 0);
    EXPECT_EQ(raised.stopTimer, 0);
}

TEST_F(HighResTimerTest, HandlerExceptionsReachTheMessageLoop) {
    timer->SetOnTimer([](THighResTimer*) { throw std::runtime_error("tick failed"); });
    EXPECT_THROW(log->Deliver(THighResTimer::WM_HRTIMER), std::runtime_error);
    timer->SetOnStopTimer([](THighResTimer*) { throw std::runtime_error("stop failed"); });
    EXPECT_THROW(log->Deliver(THighResTimer::WM_HRSTOPTIMER), std::runtime_error);
}

// A descendant that takes the events over by overriding the two operations.
class TCountingTimer : public THighResTimer {
public:
    using THighResTimer::THighResTimer;
    int timerCalls = 0;
    int stopTimerCalls = 0;

protected:
    void DoTimer() override { ++timerCalls; }
    void DoStopTimer() override { ++stopTimerCalls; }
};

TEST(HighResTimerDescendant, MessagesGoThroughTheOverriddenOperations) {
    auto log = std::make_shared<TFakeWindowLog>();
    TCountingTimer timer(FakeWindowFactory(log));
    bool handlerRan = false;
    timer.SetOnTimer([&](THighResTimer*) { handlerRan = true; });
    log->Deliver(THighResTimer::WM_HRTIMER);
    log->Deliver(THighResTimer::WM_HRTIMER);
    log->Deliver(THighResTimer::WM_HRSTOPTIMER);
    EXPECT_EQ(timer.timerCalls, 2);
    EXPECT_EQ(timer.stopTimerCalls, 1);
    EXPECT_FALSE(handlerRan);
}

// Property writes on a stopped timer and the values they leave.
struct TPropertyCase {
    const char* name;
    std::function<void(THighResTimer&)> writes;
    uint32_t interval;
    uint32_t accuracy;
};

void PrintTo(const TPropertyCase& c, std::ostream* os) { *os << c.name; }

class HighResTimerPropertyTest : public ::testing::TestWithParam<TPropertyCase> {};

TEST_P(HighResTimerPropertyTest, LeavesTheExpectedValues) {
    auto log = std::make_shared<TFakeWindowLog>();
    THighResTimer timer(FakeWindowFactory(log));
    GetParam().writes(timer);
    EXPECT_EQ(timer.Interval(), GetParam().interval);
    EXPECT_EQ(timer.Accuracy(), GetParam().accuracy);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HighResTimerPropertyTest,
    ::testing::Values(
        TPropertyCase{"IntervalZeroRefused", [](THighResTimer& t) { t.SetInterval(0); }, 1000, 0},
        TPropertyCase{"IntervalAboveDeviceRangeRefused", [](THighResTimer& t) { t.SetInterval(1000001); }, 1000, 0},
        TPropertyCase{"IntervalLargestUnsignedRefused",
                      [](THighResTimer& t) { t.SetInterval(std::numeric_limits<uint32_t>::max()); }, 1000, 0},
        TPropertyCase{"IntervalDeviceMinimumAccepted", [](THighResTimer& t) { t.SetInterval(1); }, 1, 0},
        TPropertyCase{"IntervalDeviceMaximumAccepted", [](THighResTimer& t) { t.SetInterval(1000000); }, 1000000, 0},
        TPropertyCase{"AccuracyAboveIntervalRefused",
                      [](THighResTimer& t) {
                          t.SetInterval(10);
                          t.SetAccuracy(11);
                      },
                      10, 0},
        TPropertyCase{"AccuracyEqualToIntervalAccepted",
                      [](THighResTimer& t) {
                          t.SetInterval(10);
                          t.SetAccuracy(10);
                      },
                      10, 10},
        TPropertyCase{"IntervalLoweredBelowAccuracyAccepted",
                      [](THighResTimer& t) {
                          t.SetAccuracy(5);
                          t.SetInterval(10);
                          t.SetInterval(2);
                      },
                      2, 5},
        TPropertyCase{"AccuracyCheckedAgainstTheLoweredInterval",
                      [](THighResTimer& t) {
                          t.SetAccuracy(5);
                          t.SetInterval(2);
                          t.SetAccuracy(4);
                      },
                      2, 5},
        TPropertyCase{"AccuracyBackToZeroAccepted",
                      [](THighResTimer& t) {
                          t.SetAccuracy(5);
                          t.SetAccuracy(0);
                      },
                      1000, 0}),
    [](const ::testing::TestParamInfo<TPropertyCase>& info) { return std::string(info.param.name); });

// A write to a running timer, and whether it restarts the events. A restart arms the
// one-shot event again, so it shows as one more OnStopTimer.
struct TRestartCase {
    const char* name;
    std::function<void(THighResTimer&, TRaised&)> write;
    bool restarts;
};

void PrintTo(const TRestartCase& c, std::ostream* os) { *os << c.name; }

class HighResTimerRestartTest : public HighResTimerTest, public ::testing::WithParamInterface<TRestartCase> {};

TEST_P(HighResTimerRestartTest, OneShotComesOnceAfterEachRestart) {
    timer->SetInterval(2);
    timer->SetEnabled(true);
    ASSERT_TRUE(log->PumpUntil([&] { return raised.stopTimer == 1; }));

    GetParam().write(*timer, raised);

    // A restart's one-shot is due with the first periodic tick after it; twenty ticks
    // later it has long been posted.
    const int ticksBefore = raised.timer;
    const int expectedStops = GetParam().restarts ? 2 : 1;
    ASSERT_TRUE(log->PumpUntil([&] { return raised.timer >= ticksBefore + 20 && raised.stopTimer >= expectedStops; }));
    EXPECT_EQ(raised.stopTimer, expectedStops);
    EXPECT_EQ(log->OneShotPosts(), static_cast<size_t>(expectedStops));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, HighResTimerRestartTest,
    ::testing::Values(
        TRestartCase{"EnabledTrueAgain", [](THighResTimer& t, TRaised&) { t.SetEnabled(true); }, false},
        TRestartCase{"SameInterval", [](THighResTimer& t, TRaised&) { t.SetInterval(2); }, false},
        TRestartCase{"IntervalZero", [](THighResTimer& t, TRaised&) { t.SetInterval(0); }, false},
        TRestartCase{"IntervalAboveDeviceRange", [](THighResTimer& t, TRaised&) { t.SetInterval(1000001); }, false},
        TRestartCase{"SameAccuracy", [](THighResTimer& t, TRaised&) { t.SetAccuracy(0); }, false},
        TRestartCase{"AccuracyAboveInterval", [](THighResTimer& t, TRaised&) { t.SetAccuracy(3); }, false},
        TRestartCase{"HandlersRebound",
                     [](THighResTimer& t, TRaised& r) {
                         t.SetOnTimer([&r](THighResTimer*) { ++r.timer; });
                         t.SetOnStopTimer([&r](THighResTimer*) { ++r.stopTimer; });
                     },
                     false},
        TRestartCase{"IntervalChanged", [](THighResTimer& t, TRaised&) { t.SetInterval(3); }, true},
        TRestartCase{"AccuracyChanged", [](THighResTimer& t, TRaised&) { t.SetAccuracy(1); }, true},
        TRestartCase{"DisabledAndEnabledAgain",
                     [](THighResTimer& t, TRaised&) {
                         t.SetEnabled(false);
                         t.SetEnabled(true);
                     },
                     true}),
    [](const ::testing::TestParamInfo<TRestartCase>& info) { return std::string(info.param.name); });

TEST_F(HighResTimerTest, MessagesQueuedBeforeDisablingAreStillRaised) {
    timer->SetInterval(1);
    timer->SetEnabled(true);
    ASSERT_TRUE(log->WaitForQueued(10));
    timer->SetEnabled(false);

    const size_t periodic = log->PeriodicPosts();
    const size_t oneShot = log->OneShotPosts();
    EXPECT_EQ(oneShot, 1u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(log->PeriodicPosts(), periodic) << "posting went on after Enabled := false";

    EXPECT_EQ(log->Pump(), static_cast<int>(periodic + oneShot));
    EXPECT_EQ(raised.timer, static_cast<int>(periodic));
    EXPECT_EQ(raised.stopTimer, static_cast<int>(oneShot));
}

TEST_F(HighResTimerTest, DestructionStopsPostingAndDropsTheQueue) {
    timer->SetInterval(1);
    timer->SetEnabled(true);
    ASSERT_TRUE(log->WaitForQueued(10));
    log->lingerOnDestroy = 20ms;

    timer.reset();

    EXPECT_TRUE(log->Destroyed());
    EXPECT_EQ(log->Queued(), 0u);
    const size_t posted = log->PeriodicPosts();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(log->PeriodicPosts(), posted);
    EXPECT_EQ(log->PostsAfterDestruction(), 0u);
    EXPECT_EQ(log->Pump(), 0);
    EXPECT_EQ(raised.timer, 0);
    EXPECT_EQ(raised.stopTimer, 0);
}

TEST_F(HighResTimerTest, LatePeriodicTicksAreCaughtUpNotSkipped) {
    // The timer thread is held up for 50 ms in its first post, as if it had been
    // descheduled; the ticks due meanwhile must still be posted once it runs again.
    bool stalled = false;  // touched by the periodic thread only
    log->beforePost = [&stalled](uint32_t message) {
        if (message == THighResTimer::WM_HRTIMER && !stalled) {
            stalled = true;
            std::this_thread::sleep_for(50ms);
        }
    };
    timer->SetInterval(1);
    timer->SetEnabled(true);
    ASSERT_TRUE(log->WaitForPeriodicPosts(100));
    timer->SetEnabled(false);

    // Ticks posted against milliseconds elapsed since the first one. Each wake-up ends
    // caught up, so the shortfall drops back to about zero; a timer that skipped the
    // stalled ticks would stay about 50 behind, one that posted extras would run ahead.
    const std::vector<Clock::time_point> times = log->PeriodicPostTimes();
    double smallestShortfall = std::numeric_limits<double>::max();
    double largestShortfall = std::numeric_limits<double>::lowest();
    for (size_t i = 1; i < times.size(); ++i) {
        const double elapsedMs = std::chrono::duration<double, std::milli>(times[i] - times[0]).count();
        const double shortfall = elapsedMs - static_cast<double>(i);
        smallestShortfall = std::min(smallestShortfall, shortfall);
        largestShortfall = std::max(largestShortfall, shortfall);
    }
    EXPECT_GE(largestShortfall, 40.0) << "the stall did not hold the thread up";
    EXPECT_LE(smallestShortfall, 20.0) << "stalled ticks were skipped";
    EXPECT_GE(smallestShortfall, -20.0) << "more ticks than milliseconds";
}

TEST_F(HighResTimerTest, LongIntervalIsKilledWithoutWaitingForIt) {
    timer->SetInterval(1000000);
    timer->SetEnabled(true);

    // On a thread of its own so that a hanging kill fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> destroyed = done->get_future();
    std::thread([t = std::move(timer), done]() mutable {
        t.reset();
        done->set_value();
    }).detach();
    EXPECT_EQ(destroyed.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace lumivo
