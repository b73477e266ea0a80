// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/highrestimer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumivo {
namespace {

using namespace std::chrono_literals;

// One millisecond in nanoseconds. Intervals are set in milliseconds, while fds are armed in
// absolute nanoseconds, so expected values are written as, say, 7003 * Ms + 123.
constexpr uint64_t Ms = 1000000;  // ns

// Stand-in for the kernel's timerfds and the event loop that watches them. Every call is
// logged in order; expirations are handed out by the test.
class TFakeSystem {
public:
    struct Fd {
        // Absolute clock time of the first expiration. Zero means disarmed, because arm takes a
        // firstNs of 0 as a disarm.
        uint64_t firstNs = 0;
        // Zero for a one-shot arming; otherwise the spacing of later expirations.
        uint64_t periodNs = 0;
        // Expirations counted but not yet read. Expire adds to it, read returns it and resets it
        // to zero, and a disarm clears it.
        int64_t pending = 0;
        // Kept across disarms, so restart tests can tell one arming from two by comparing 1
        // against 2.
        int armings = 0;  // arms that were no disarm
    };

    // The clock starts at 5 s, so every armed firstNs is well above zero and cannot be taken for a
    // disarm.
    uint64_t nowNs = 5000 * Ms;
    int createErrno = 0;  // create fails with this while not 0
    // The check comes after the disarm branch, so disarming still succeeds while arming fails,
    // which lets the timer clean up after a failed start.
    int armErrno = 0;     // arming (not disarming) fails with this while not 0
    // Every create, watch, arm, disarm, unwatch and close, in the order they happened. Tests
    // compare it against whole expected sequences.
    std::vector<std::string> calls;
    // Only open fds. Close erases its entry, so the map is empty once the timer is destroyed.
    std::map<int, Fd> fds;
    // Every fd ever handed out, in creation order; it never shrinks. Its size gives the next
    // number, so the fds are 100, 101 and so on.
    std::vector<int> created;
    // The readable callback for each watched fd. A watcher's destructor erases its entry, and Turn
    // uses that to skip calls from gone watchers.
    std::map<int, std::function<void()>> watched;
    // Calls asked for on a later turn of the loop, in order, with the fd whose watcher asked.
    std::vector<std::pair<int, std::function<void()>>> calledLater;

    // Builds the function table the timer calls in place of the timerfd system calls. Each lambda
    // holds the shared system, so the table stays usable for as long as the timer keeps it.
    THRTimerFdApi Api(const std::shared_ptr<TFakeSystem>& self)
    {
        THRTimerFdApi api;
        // A failing create behaves like timerfd_create: it sets errno and returns -1, logs nothing
        // and uses up no fd number.
        api.create = [self] {
            if (self->createErrno != 0) {
                errno = self->createErrno;
                return -1;
            }
            // The first fd is 100 and the second 101. PeriodicFd and OneShotFd rely on this
            // creation order.
            const int fd = 100 + static_cast<int>(self->created.size());
            self->created.push_back(fd);
            self->fds[fd] = Fd{};
            self->calls.push_back("create " + std::to_string(fd));
            return fd;
        };
        api.arm = [self](int fd, uint64_t firstNs, uint64_t periodNs) {
            Fd& f = self->fds.at(fd);
            // A firstNs of 0 is a disarm, as with timerfd_settime. It is handled before the
            // armErrno check, so it never fails.
            if (firstNs == 0) {
                // The reset zeroes pending but keeps armings. A restart test can therefore see
                // from pending == 0 that the timer disarmed before it armed again, because arm
                // alone leaves pending alone.
                f = Fd{0, 0, 0, f.armings};  // the kernel forgets what was not read
                self->calls.push_back("disarm " + std::to_string(fd));
                return 0;
            }
            if (self->armErrno != 0) {
                errno = self->armErrno;
                return -1;
            }
            f.firstNs = firstNs;
            f.periodNs = periodNs;
            ++f.armings;
            self->calls.push_back("arm " + std::to_string(fd));
            return 0;
        };
        // Returns the expirations pending and clears them. It gives 0 when the fd was woken with
        // nothing on it.
        api.read = [self](int fd) -> int64_t {
            const int64_t n = self->fds.at(fd).pending;
            self->fds.at(fd).pending = 0;
            return n;
        };
        api.close = [self](int fd) {
            self->fds.erase(fd);
            self->calls.push_back("close " + std::to_string(fd));
        };
        // The timer reads the clock only through this, so tests move time by assigning nowNs.
        api.now = [self] { return self->nowNs; };
        return api;
    }

    // Makes the watcher factory. Registering stores the fd's readable callback, and destroying the
    // returned watcher unregisters it and logs the unwatch.
    THRWatcherFactory Watchers(const std::shared_ptr<TFakeSystem>& self)
    {
        class TWatcher : public THRFdWatcher {
        public:
            TWatcher(std::shared_ptr<TFakeSystem> system, int fd) : system_(std::move(system)), fd_(fd) {}
            ~TWatcher() override
            {
                // Erasing here is what lets Turn drop calls queued by a timer that has since been
                // destroyed.
                system_->watched.erase(fd_);
                system_->calls.push_back("unwatch " + std::to_string(fd_));
            }
            void CallLater(std::function<void()> call) override
            {
                // Queued with the fd, so Turn can tell whose watcher asked.
                system_->calledLater.emplace_back(fd_, std::move(call));
            }

        private:
            std::shared_ptr<TFakeSystem> system_;
            int fd_;
        };
        return [self](int fd, std::function<void()> onReadable) -> std::unique_ptr<THRFdWatcher> {
            // A second registration for the same fd replaces the earlier callback.
            self->watched[fd] = std::move(onReadable);
            self->calls.push_back("watch " + std::to_string(fd));
            return std::make_unique<TWatcher>(self, fd);
        };
    }

    // The timer makes the periodic fd first, then the one-shot fd.
    int PeriodicFd() const { return created.at(0); }
    // Both throw until the timer has been enabled once, because fds are created only on enabling.
    int OneShotFd() const { return created.at(1); }

    // periods more have passed on fd, and the loop finds it readable.
    void Expire(int fd, int64_t periods)
    {
        // Adds the periods and calls back at once, synchronously. Ticks, nested reads and handler
        // exceptions therefore all happen inside Expire.
        fds.at(fd).pending += periods;
        Readable(fd);
    }

    // The loop calls back for fd, whatever the fd holds.
    void Readable(int fd)
    {
        // The callback is copied before it is called. A handler may destroy the timer, and its
        // watcher's destructor then erases this map entry while the call is still running.
        const std::function<void()> callback = watched.at(fd);
        callback();
    }

    // One more turn of the loop: the call-backs asked for before it; false when none were.
    bool Turn()
    {
        // Takes the whole queue first. Calls asked for during this turn then wait for the next
        // one, which is how a catch-up comes one batch per turn.
        const auto due = std::exchange(calledLater, {});
        for (const auto& [fd, call] : due)
            if (watched.count(fd) != 0)  // a gone watcher's calls go with it
                call();
        // True when anything was due, even if every call was skipped because its watcher was gone.
        return !due.empty();
    }

    // Turns the loop until nobody asks for another call-back; the number of turns.
    int RunLoop()
    {
        // Counts only the turns that had calls due. The final empty turn is not counted.
        int turns = 0;
        while (Turn())
            ++turns;
        return turns;
    }
};

// How often each event handler ran.
struct TRaised {
    int timer = 0;
    int stopTimer = 0;
};

class HighResTimerTest : public ::testing::Test {
protected:
    // The system is built first because the timer's initializer uses it. Members are destroyed in
    // reverse order, so the timer goes before the system.
    HighResTimerTest()
        : system(std::make_shared<TFakeSystem>()),
          timer(std::make_unique<THighResTimer>(system->Watchers(system), system->Api(system)))
    {
        timer->SetOnTimer([this](THighResTimer*) { ++raised.timer; });
        timer->SetOnStopTimer([this](THighResTimer*) { ++raised.stopTimer; });
    }

    // The interval is set before enabling, so the first arming already uses it.
    void Start(uint32_t interval = 1)
    {
        timer->SetInterval(interval);
        timer->SetEnabled(true);
    }

    std::shared_ptr<TFakeSystem> system;
    std::unique_ptr<THighResTimer> timer;
    TRaised raised;
};

// A fresh timer has a 1000 ms interval, accuracy 0, no handlers, and makes no system call at all
// until it is enabled.
TEST_F(HighResTimerTest, ConstructionSetsDefaultsAndMakesNoFd)
{
    THighResTimer fresh(system->Watchers(system), system->Api(system));
    EXPECT_EQ(fresh.Interval(), 1000u);
    EXPECT_EQ(fresh.Accuracy(), 0u);
    EXPECT_FALSE(fresh.Enabled());
    EXPECT_FALSE(fresh.OnTimer());
    EXPECT_FALSE(fresh.OnStopTimer());
    EXPECT_EQ(fresh.TickCounts().delivered, 0u);
    EXPECT_TRUE(system->calls.empty());
}

// Writes to a disabled timer only store values; no fd is created.
TEST_F(HighResTimerTest, WritesWhileDisabledArmNothing)
{
    timer->SetInterval(1);
    timer->SetAccuracy(1);
    EXPECT_TRUE(system->created.empty());
}

// At 7000 ms + 123 ns with a 3 ms interval, both fds first expire at 7003 ms + 123 ns. The
// nanoseconds are kept, not rounded to whole ms. Both fds are created and watched before either is
// armed.
TEST_F(HighResTimerTest, EnablingArmsBothFdsOnAnAbsoluteGridOneIntervalAhead)
{
    system->nowNs = 7000 * Ms + 123;
    Start(3);
    const std::vector<std::string> expected{"create 100", "watch 100", "create 101", "watch 101", "arm 100", "arm 101"};
    EXPECT_EQ(system->calls, expected);
    const TFakeSystem::Fd& periodic = system->fds.at(system->PeriodicFd());
    EXPECT_EQ(periodic.firstNs, 7003 * Ms + 123);
    EXPECT_EQ(periodic.periodNs, 3 * Ms);
    const TFakeSystem::Fd& oneShot = system->fds.at(system->OneShotFd());
    EXPECT_EQ(oneShot.firstNs, 7003 * Ms + 123);
    EXPECT_EQ(oneShot.periodNs, 0u);
}

// The periodic read raises OnTimer and the one-shot read raises OnStopTimer. The third wake-up
// reads 0 and raises nothing. Only the periodic read that found a period counts as a wake-up, so
// wakeups is 1.
TEST_F(HighResTimerTest, ReadableFdsRaiseTheEventsWithTheComponentAsSender)
{
    std::vector<std::pair<std::string, THighResTimer*>> calls;
    timer->SetOnTimer([&](THighResTimer* sender) { calls.emplace_back("OnTimer", sender); });
    timer->SetOnStopTimer([&](THighResTimer* sender) { calls.emplace_back("OnStopTimer", sender); });
    Start();

    system->Expire(system->PeriodicFd(), 1);
    system->Expire(system->OneShotFd(), 1);
    system->Readable(system->PeriodicFd());  // woken with nothing to read

    const std::vector<std::pair<std::string, THighResTimer*>> expected{{"OnTimer", timer.get()},
                                                                       {"OnStopTimer", timer.get()}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(timer->TickCounts().wakeups, 1u);
}

TEST_F(HighResTimerTest, UnboundEventsIgnoreTheirReads)
{
    timer->SetOnTimer(nullptr);
    timer->SetOnStopTimer(nullptr);
    Start();
    system->Expire(system->PeriodicFd(), 3);
    system->Expire(system->OneShotFd(), 1);
    EXPECT_EQ(raised.timer, 0);
    EXPECT_EQ(raised.stopTimer, 0);
    // With no handler bound, the three periods are still read and counted as delivered.
    EXPECT_EQ(timer->TickCounts().delivered, 3u);
}

// A descendant that takes the events over by overriding the two operations.
class TCountingTimer : public THighResTimer {
public:
    using THighResTimer::THighResTimer;
    int timerCalls = 0;
    int stopTimerCalls = 0;

protected:
    // Overriding DoTimer replaces the handler call, so the bound handler never runs.
    void DoTimer() override { ++timerCalls; }
    void DoStopTimer() override { ++stopTimerCalls; }
};

TEST(HighResTimerDescendant, ReadsGoThroughTheOverriddenOperations)
{
    auto system = std::make_shared<TFakeSystem>();
    TCountingTimer timer(system->Watchers(system), system->Api(system));
    bool handlerRan = false;
    timer.SetOnTimer([&](THighResTimer*) { handlerRan = true; });
    timer.SetInterval(1);
    timer.SetEnabled(true);
    // Two periods in one read give two DoTimer calls; the one-shot read gives one DoStopTimer.
    system->Expire(system->PeriodicFd(), 2);
    system->Expire(system->OneShotFd(), 1);
    EXPECT_EQ(timer.timerCalls, 2);
    EXPECT_EQ(timer.stopTimerCalls, 1);
    EXPECT_FALSE(handlerRan);
}

// Property writes on a stopped timer and the values they leave.
struct TPropertyCase {
    const char* name;
    // Applied to a timer that was never enabled. The two fields after it hold the values expected
    // afterwards.
    std::function<void(THighResTimer&)> writes;
    uint32_t interval;
    uint32_t accuracy;
};

// Lets gtest print a case by its name instead of the struct's bytes.
void PrintTo(const TPropertyCase& c, std::ostream* os) { *os << c.name; }

class HighResTimerPropertyTest : public ::testing::TestWithParam<TPropertyCase> {};

TEST_P(HighResTimerPropertyTest, LeavesTheExpectedValues)
{
    auto system = std::make_shared<TFakeSystem>();
    THighResTimer timer(system->Watchers(system), system->Api(system));
    GetParam().writes(timer);
    EXPECT_EQ(timer.Interval(), GetParam().interval);
    EXPECT_EQ(timer.Accuracy(), GetParam().accuracy);
}

// The cases show the rules. Interval writes outside 1..1000000 are refused and leave the previous
// value. An accuracy above the interval at the time of the write is refused. Lowering the interval
// below an existing accuracy is accepted and keeps that accuracy.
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
                          // Accuracy 5 is checked against the default interval of 1000 and
                          // accepted. Then interval 2 is accepted even though it is below 5.
                          t.SetAccuracy(5);
                          t.SetInterval(10);
                          t.SetInterval(2);
                      },
                      2, 5},
        TPropertyCase{"AccuracyCheckedAgainstTheLoweredInterval",
                      [](THighResTimer& t) {
                          t.SetAccuracy(5);
                          t.SetInterval(2);
                          // 4 is above the interval 2 and refused, so accuracy stays 5 even though
                          // it is itself above 2.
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

// A write to a running timer, and whether it restarts the events: a restart re-phases the
// periodic fd and arms the one-shot fd again.
struct TRestartCase {
    const char* name;
    // Gets the raised counts too, so a case can bind handlers that keep counting into the fixture.
    std::function<void(THighResTimer&, TRaised&)> write;
    bool restarts;
};

void PrintTo(const TRestartCase& c, std::ostream* os) { *os << c.name; }

class HighResTimerRestartTest : public HighResTimerTest, public ::testing::WithParamInterface<TRestartCase> {};

// The timer runs at 2 ms, the one-shot has fired, one period sits unread and the clock has moved
// 40 ms. A restart must arm both fds a second time, start the periodic grid from now, and discard
// the unread period. Since only a disarm clears pending, that proves a disarm came first.
TEST_P(HighResTimerRestartTest, ArmsAfreshOnlyOnAnEffectiveWrite)
{
    Start(2);
    system->Expire(system->OneShotFd(), 1);
    ASSERT_EQ(raised.stopTimer, 1);
    system->fds.at(system->PeriodicFd()).pending = 1;  // a period passed, not read yet
    system->nowNs += 40 * Ms;

    GetParam().write(*timer, raised);

    const int expectedArmings = GetParam().restarts ? 2 : 1;
    const TFakeSystem::Fd& oneShot = system->fds.at(system->OneShotFd());
    const TFakeSystem::Fd& periodic = system->fds.at(system->PeriodicFd());
    EXPECT_EQ(oneShot.armings, expectedArmings);
    EXPECT_EQ(periodic.armings, expectedArmings);
    if (GetParam().restarts) {
        // For IntervalChanged this is 5040 ms + 3 ms = 5043 ms: the grid restarts one interval
        // after the write, not on the old phase.
        EXPECT_EQ(periodic.firstNs, system->nowNs + uint64_t{timer->Interval()} * Ms);
        EXPECT_EQ(periodic.pending, 0) << "the old phase's period survived the restart";
    } else {
        EXPECT_EQ(periodic.pending, 1);
    }
}

// Writes that leave every value as it was, or that are refused, do not restart. Only effective
// changes to the interval, the accuracy or the enabled state re-arm.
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

// One read that finds `periods` passed at `interval`: the ticks raised in a row, and how
// many of them were made up and how many periods were dropped beyond the catch-up limit.
struct TCatchUpCase {
    const char* name;
    uint32_t interval;
    int64_t periods;
    uint64_t raised;
    uint64_t madeUp;
    uint64_t dropped;
};

void PrintTo(const TCatchUpCase& c, std::ostream* os) { *os << c.name; }

class HighResTimerCatchUpTest : public HighResTimerTest, public ::testing::WithParamInterface<TCatchUpCase> {};

// One read finds the periods. Ticks up to the catch-up limit are raised, every raised tick after
// the first counts as made up, and the rest are dropped. The limit in these cases is 100 at 1 ms,
// 10 at 10 ms and 1 at 150 or 1000 ms. For example, 25 periods at 10 ms give 10 raised, 9 made up
// and 15 dropped.
TEST_P(HighResTimerCatchUpTest, RaisesEachPeriodUpToTheLimitAndCountsTheRest)
{
    const TCatchUpCase& c = GetParam();
    Start(c.interval);
    system->Expire(system->PeriodicFd(), c.periods);
    // Owed ticks beyond the first batch come on later turns, so the loop must run until nothing is
    // queued.
    system->RunLoop();
    EXPECT_EQ(static_cast<uint64_t>(raised.timer), c.raised);
    const THRTickCounts& counts = timer->TickCounts();
    EXPECT_EQ(counts.wakeups, 1u);
    EXPECT_EQ(counts.delivered, c.raised);
    EXPECT_EQ(counts.madeUp, c.madeUp);
    EXPECT_EQ(counts.dropped, c.dropped);
    EXPECT_EQ(raised.stopTimer, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, HighResTimerCatchUpTest,
    ::testing::Values(TCatchUpCase{"OnTime", 1, 1, 1, 0, 0}, TCatchUpCase{"OnePeriodLate", 1, 2, 2, 1, 0},
                      TCatchUpCase{"AtTheLimit", 1, 100, 100, 99, 0},
                      TCatchUpCase{"OneBeyondTheLimit", 1, 101, 100, 99, 1},
                      TCatchUpCase{"FiveSecondStall", 1, 5000, 100, 99, 4900},
                      TCatchUpCase{"TenMsIntervalLimitTen", 10, 25, 10, 9, 15},
                      TCatchUpCase{"LongIntervalMakesNothingUp", 1000, 3, 1, 0, 2},
                      TCatchUpCase{"IntervalAboveTheLimit", 150, 2, 1, 0, 1}),
    [](const ::testing::TestParamInfo<TCatchUpCase>& info) { return std::string(info.param.name); });

// 45 periods: the read raises 10 and queues one turn, and each turn raises 10 and asks for the
// next. That gives 20, 30, 40 and 45, and the last turn queues nothing.
TEST_F(HighResTimerTest, OwedTicksComeTenAtATimeWithATurnOfTheLoopBetween)
{
    Start();
    std::vector<int> raisedPerTurn;
    system->Expire(system->PeriodicFd(), 45);
    raisedPerTurn.push_back(raised.timer);
    while (system->Turn())
        raisedPerTurn.push_back(raised.timer);
    const std::vector<int> expected{10, 20, 30, 40, 45};
    EXPECT_EQ(raisedPerTurn, expected);
    EXPECT_EQ(timer->TickCounts().wakeups, 1u);
}

// The first read raises 10 of 100 and owes 90. The second adds 30, giving 120, and the 20 beyond
// the limit of 100 are dropped. The run then raises the 100 owed, for 110 in total, 109 of them
// made up, over 2 wake-ups.
TEST_F(HighResTimerTest, PeriodsPassingDuringACatchUpJoinTheOwedUpToTheLimit)
{
    Start();
    system->Expire(system->PeriodicFd(), 100);
    ASSERT_EQ(raised.timer, 10);
    system->Expire(system->PeriodicFd(), 30);  // 90 owed and 30 new: 20 beyond the limit
    // The read only adds to what is owed. It raises nothing itself, because a turn is already
    // queued.
    EXPECT_EQ(raised.timer, 10) << "the turn asked for raises them";
    system->RunLoop();
    EXPECT_EQ(raised.timer, 110);
    const THRTickCounts& counts = timer->TickCounts();
    EXPECT_EQ(counts.dropped, 20u);
    EXPECT_EQ(counts.madeUp, 109u);
    EXPECT_EQ(counts.wakeups, 2u);
}

TEST_F(HighResTimerTest, ACatchUpAsksForOneTurnAtATimeHoweverOftenTheFdWakesUs)
{
    // Each wake-up during a catch-up asking for a turn of its own would pile up turns
    // that each raise ten ticks: input would wait behind all of them.
    Start();
    // 100 periods: 10 raised, 90 owed and one turn queued. The five wake-ups that follow must not
    // queue more.
    system->Expire(system->PeriodicFd(), 100);
    for (int ms = 0; ms < 5; ++ms)
        system->Expire(system->PeriodicFd(), 1);
    EXPECT_EQ(raised.timer, 10);
    EXPECT_EQ(system->calledLater.size(), 1u);
    ASSERT_TRUE(system->Turn());
    EXPECT_EQ(raised.timer, 20);
    EXPECT_EQ(system->calledLater.size(), 1u);
}

// Reads of 1, 3 and 250 periods deliver 1 + 3 + 100 = 104, make up 0 + 2 + 99 = 101, and drop 250
// - 100 = 150.
TEST_F(HighResTimerTest, CountsAddUpOverReads)
{
    Start();
    system->Expire(system->PeriodicFd(), 1);
    system->Expire(system->PeriodicFd(), 3);
    system->Expire(system->PeriodicFd(), 250);
    system->RunLoop();
    const THRTickCounts& counts = timer->TickCounts();
    EXPECT_EQ(counts.wakeups, 3u);
    EXPECT_EQ(counts.delivered, 104u);
    EXPECT_EQ(counts.madeUp, 101u);
    EXPECT_EQ(counts.dropped, 150u);
    EXPECT_EQ(timer->CatchUpLimit(), 100u);
}

// Disabling from the third tick ends the run at once, and later reads of the disabled timer's fds,
// periodic or one-shot, raise nothing.
TEST_F(HighResTimerTest, DisablingInAHandlerEndsTheRunAndNoTickFollows)
{
    Start();
    timer->SetOnTimer([this](THighResTimer* sender) {
        if (++raised.timer == 3)
            sender->SetEnabled(false);
    });
    system->Expire(system->PeriodicFd(), 50);
    system->RunLoop();
    EXPECT_EQ(raised.timer, 3);

    // Whatever the loop still reports for the stopped timer raises nothing.
    system->Expire(system->PeriodicFd(), 5);
    system->Expire(system->OneShotFd(), 1);
    EXPECT_EQ(raised.timer, 3);
    EXPECT_EQ(raised.stopTimer, 0);
}

// Changing the interval from a handler restarts the timer. The rest of the 50 periods from the old
// phase are never raised, and a period on the new grid raises one tick.
TEST_F(HighResTimerTest, RestartInAHandlerDropsTheOldPhasesTicks)
{
    Start();
    timer->SetOnTimer([this](THighResTimer* sender) {
        if (++raised.timer == 2)
            sender->SetInterval(5);
    });
    system->Expire(system->PeriodicFd(), 50);
    system->RunLoop();
    EXPECT_EQ(raised.timer, 2);
    EXPECT_TRUE(timer->Enabled());
    system->Expire(system->PeriodicFd(), 1);
    EXPECT_EQ(raised.timer, 3);
}

// The fifth tick destroys the timer. The run stops without touching it again, and the destruction
// has unwatched and closed both fds.
TEST_F(HighResTimerTest, DestructionInAHandlerEndsTheRun)
{
    Start();
    timer->SetOnTimer([this](THighResTimer*) {
        if (++raised.timer == 5)
            timer.reset();
    });
    system->Expire(system->PeriodicFd(), 50);
    EXPECT_EQ(raised.timer, 5);
    EXPECT_TRUE(system->watched.empty());
    EXPECT_TRUE(system->fds.empty());
}

// The first tick reads 2 more periods inside the outer run. Each of the 5 + 2 periods is raised
// exactly once, for 7 in all.
TEST_F(HighResTimerTest, ANestedLoopRaisesWhatIsOwedOnlyOnce)
{
    // A handler that runs a modal loop: the loop reads the fd again inside the tick.
    Start();
    timer->SetOnTimer([this](THighResTimer*) {
        if (++raised.timer == 1)
            system->Expire(system->PeriodicFd(), 2);
    });
    system->Expire(system->PeriodicFd(), 5);
    system->RunLoop();
    EXPECT_EQ(raised.timer, 7);
    EXPECT_EQ(timer->TickCounts().delivered, 7u);
}

// The first tick starts a nested run with 4 more periods, and the third tick, inside it, destroys
// the timer. Neither the nested nor the outer run raises another tick.
TEST_F(HighResTimerTest, DestructionInANestedLoopEndsTheOuterRunToo)
{
    // A handler that runs a modal loop: the loop reads the fd again inside the tick.
    Start();
    timer->SetOnTimer([this](THighResTimer*) {
        ++raised.timer;
        if (raised.timer == 1)
            system->Expire(system->PeriodicFd(), 4);  // the nested run
        else if (raised.timer == 3)
            timer.reset();
    });
    system->Expire(system->PeriodicFd(), 20);
    EXPECT_EQ(raised.timer, 3);
}

// Both fds are disarmed first, then unwatched, and only then closed, so the loop is never left
// watching an fd number that has been closed.
TEST_F(HighResTimerTest, DestructionStopsWatchingBeforeClosingAndDisarms)
{
    Start();
    system->calls.clear();
    timer.reset();
    const std::vector<std::string> expected{"disarm 100", "disarm 101", "unwatch 100",
                                            "unwatch 101", "close 100", "close 101"};
    EXPECT_EQ(system->calls, expected);
}

// The fourth of 8 ticks throws. The exception leaves Expire and the 4 ticks after it stay owed. A
// throwing OnStopTimer also reaches the caller. The next read then raises the 4 owed plus 1 new
// period, 9 in all, with nothing dropped.
TEST_F(HighResTimerTest, HandlerExceptionReachesTheLoopAndTheTicksStillOwedComeNextTime)
{
    Start();
    timer->SetOnTimer([this](THighResTimer*) {
        if (++raised.timer == 4)
            throw std::runtime_error("tick failed");
    });
    EXPECT_THROW(system->Expire(system->PeriodicFd(), 8), std::runtime_error);
    EXPECT_EQ(raised.timer, 4);

    timer->SetOnStopTimer([](THighResTimer*) { throw std::runtime_error("stop failed"); });
    EXPECT_THROW(system->Expire(system->OneShotFd(), 1), std::runtime_error);

    // The timer goes on with the four owed and the new period.
    system->Expire(system->PeriodicFd(), 1);
    EXPECT_EQ(raised.timer, 9);
    EXPECT_EQ(timer->TickCounts().delivered, 9u);
    EXPECT_EQ(timer->TickCounts().dropped, 0u);
}

// A system call that fails while the timer is enabled: the German error, and the timer
// stays disabled instead of enabled without ticks.
struct TFailureCase {
    // Exactly one of the two errno fields is set in each case.
    const char* name;
    int createErrno;
    int armErrno;
    const char* message;
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }

class HighResTimerFailureTest : public HighResTimerTest, public ::testing::WithParamInterface<TFailureCase> {};

// A failing create or arm throws THRTimerError, carrying the message and the errno. The timer
// stays disabled with no fd left armed, and once the calls succeed again, enabling works normally.
TEST_P(HighResTimerFailureTest, EnablingReportsInGermanAndStaysDisabled)
{
    const TFailureCase& c = GetParam();
    system->createErrno = c.createErrno;
    system->armErrno = c.armErrno;
    timer->SetInterval(1);
    try {
        timer->SetEnabled(true);
        FAIL() << "no error";
    } catch (const THRTimerError& e) {
        EXPECT_STREQ(e.what(), c.message);
        // Error() carries whichever errno the failing call set.
        EXPECT_EQ(e.Error(), c.createErrno != 0 ? c.createErrno : c.armErrno);
    }
    EXPECT_FALSE(timer->Enabled());
    for (const auto& [fd, f] : system->fds)
        EXPECT_EQ(f.firstNs, 0u) << "fd " << fd << " left armed";

    // Once the system lets it, enabling works.
    system->createErrno = 0;
    system->armErrno = 0;
    timer->SetEnabled(true);
    EXPECT_TRUE(timer->Enabled());
    system->Expire(system->PeriodicFd(), 1);
    EXPECT_EQ(raised.timer, 1);
}

// Each message names the system call that failed and the errno's symbolic name.
INSTANTIATE_TEST_SUITE_P(
    Calls, HighResTimerFailureTest,
    ::testing::Values(
        TFailureCase{"CreateFails", EMFILE, 0, "Der Zeitgeber konnte nicht gestartet werden (timerfd_create: EMFILE)"},
        TFailureCase{"ArmFails", 0, EINVAL, "Der Zeitgeber konnte nicht gestartet werden (timerfd_settime: EINVAL)"}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return std::string(info.param.name); });

// The interval write is kept (5), but the failed re-arm leaves the timer disabled, and periods
// read afterwards raise nothing.
TEST_F(HighResTimerTest, FailedRestartOfARunningTimerDisablesIt)
{
    Start();
    system->armErrno = ENOMEM;
    EXPECT_THROW(timer->SetInterval(5), THRTimerError);
    EXPECT_EQ(timer->Interval(), 5u);
    EXPECT_FALSE(timer->Enabled());
    system->Expire(system->PeriodicFd(), 3);
    EXPECT_EQ(raised.timer, 0);
}

// The real timerfd, watched by poll() on the test thread in place of the event loop.
class TPollLoop {
public:
    // Each watcher keeps a raw pointer to the loop, so the loop must outlive every timer that uses
    // it.
    THRWatcherFactory Watchers()
    {
        class TWatcher : public THRFdWatcher {
        public:
            TWatcher(TPollLoop* loop, int fd) : loop_(loop), fd_(fd) {}
            ~TWatcher() override { loop_->watched_.erase(fd_); }
            void CallLater(std::function<void()> call) override { loop_->later_.emplace_back(fd_, std::move(call)); }

        private:
            TPollLoop* loop_;
            int fd_;
        };
        return [this](int fd, std::function<void()> onReadable) -> std::unique_ptr<THRFdWatcher> {
            watched_[fd] = std::move(onReadable);
            return std::make_unique<TWatcher>(this, fd);
        };
    }

    // One turn of the loop: waits up to timeoutMs for a readable fd (not at all when a
    // call-back is due) and calls back for each, then makes the call-backs asked for
    // before; false when there was nothing to do.
    bool Turn(int timeoutMs)
    {
        std::vector<pollfd> fds;
        for (const auto& [fd, callback] : watched_)
            fds.push_back(pollfd{fd, POLLIN, 0});
        const auto due = std::exchange(later_, {});
        // With calls due, poll does not wait, so a queued catch-up is never held back by the
        // timeout. When poll fails it returns -1, and no fd is treated as ready.
        const int ready = poll(fds.data(), fds.size(), due.empty() ? timeoutMs : 0);
        for (const pollfd& p : fds) {
            auto it = watched_.find(p.fd);
            // Looked up again because a callback earlier in this turn may have destroyed a
            // watcher.
            if (ready > 0 && (p.revents & POLLIN) != 0 && it != watched_.end())
                it->second();
        }
        for (const auto& [fd, call] : due)
            if (watched_.count(fd) != 0)
                call();
        // True when an fd was readable or a call was due, so a loop of Turn(0) ends once the timer
        // has nothing more queued.
        return ready > 0 || !due.empty();
    }

private:
    std::map<int, std::function<void()>> watched_;
    std::vector<std::pair<int, std::function<void()>>> later_;
};

class HighResTimerSystemTest : public ::testing::Test {
protected:
    // The loop is declared before the timer, so it is built first and destroyed last, and the
    // watchers' pointers stay valid.
    HighResTimerSystemTest() : timer(loop.Watchers())
    {
        timer.SetOnTimer([this](THighResTimer*) { ++ticks; });
        timer.SetOnStopTimer([this](THighResTimer*) { ++stops; });
        timer.SetInterval(1);
    }

    TPollLoop loop;
    THighResTimer timer;
    int ticks = 0;
    int stops = 0;
};

// A 30 ms stall at 1 ms leaves about 30 periods on the fd. The first turn raises 10, and the later
// turns raise the rest. Only lower bounds are checked, because the exact count depends on
// scheduling. The one-shot fires once, 1 ms after enabling.
TEST_F(HighResTimerSystemTest, AStalledLoopCatchesUpTenTicksATurn)
{
    timer.SetEnabled(true);
    std::this_thread::sleep_for(30ms);  // a long handler
    ASSERT_TRUE(loop.Turn(1000));
    EXPECT_EQ(ticks, 10) << "the first turn raises ten of the periods owed";
    while (loop.Turn(0)) {
    }
    const THRTickCounts counts = timer.TickCounts();
    EXPECT_GE(ticks, 29) << "periods that passed during the stall were lost";
    EXPECT_EQ(static_cast<uint64_t>(ticks), counts.delivered);
    EXPECT_GE(counts.madeUp, 28u);
    EXPECT_EQ(stops, 1);
}

// About 300 periods pass during the stall. At most the limit of 100 are raised on catching up,
// plus whatever passes while catching up, and about 199 or more are dropped.
TEST_F(HighResTimerSystemTest, AStallBeyondTheLimitRaisesTheLimitAndDropsTheRest)
{
    timer.SetEnabled(true);
    std::this_thread::sleep_for(300ms);
    while (loop.Turn(0)) {
    }
    const THRTickCounts counts = timer.TickCounts();
    EXPECT_GE(ticks, 100);
    EXPECT_LT(ticks, 150) << "periods beyond the limit were raised";
    EXPECT_GE(counts.madeUp, 99u);
    EXPECT_GE(counts.dropped, 199u);
}

// Disabling disarms the real timerfd, which discards the expirations it had counted, so 50 ms of
// polling finds nothing to read.
TEST_F(HighResTimerSystemTest, DisablingClearsWhatTheFdHeld)
{
    timer.SetEnabled(true);
    std::this_thread::sleep_for(20ms);
    timer.SetEnabled(false);
    EXPECT_FALSE(loop.Turn(50)) << "the stopped timer's fd is still readable";
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(stops, 0);
}

// At 1000000 ms the first expiration is 1000 s away. Enabling returns at once, and nothing is
// readable within 20 ms.
TEST_F(HighResTimerSystemTest, LongIntervalArmsWithoutWaitingForIt)
{
    timer.SetInterval(1000000);
    timer.SetEnabled(true);
    EXPECT_FALSE(loop.Turn(20));
    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace lumivo

// ---- Batched ticks ------------------------------------------------------------------------

namespace lumivo {
namespace {

// A timer in batches whose next wake-up is as far ahead as dueIn says.
class HighResTimerBatchTest : public HighResTimerTest {
protected:
    // In batch mode, one handler call gets the number of periods passed, and the second function
    // says how many periods ahead the next wake-up should be.
    HighResTimerBatchTest()
    {
        timer->SetOnTicks(
            [this](THighResTimer* sender, uint32_t n) {
                EXPECT_EQ(sender, timer.get());
                batches.push_back(n);
                // onBatch lets a test move the clock, catch up, stop or destroy the timer from
                // inside a batch.
                if (onBatch) onBatch();
            },
            [this] { return dueIn; });
    }

    // The clock moves to ms after the grid's period 0 and the loop finds the fd readable.
    void WakeAt(uint64_t ms)
    {
        // The fd reads 1 whatever the clock says. The batch sizes below match periods on the grid
        // counted from the clock; for example, a wake-up at 12 ms after a last period of 9 gives
        // 3.
        system->nowNs = grid + ms * Ms;
        system->Expire(system->PeriodicFd(), 1);
    }

    void Begin()
    {
        // The grid is taken before enabling, so with a 1 ms interval period k falls at grid + k
        // ms.
        grid = system->nowNs;
        Start();
    }

    uint64_t grid = 0;
    uint32_t dueIn = 1;
    std::vector<uint32_t> batches;
    std::function<void()> onBatch;
};

// Wake at 1 raises 1 and arms for 1 + 8 = 9, with an 8 ms period. A wake at 9.4 ms raises periods
// 2..9, which is 8. With dueIn 0 still counting as one period, a wake at 12 raises 10..12, which
// is 3, and arms at 13.
TEST_F(HighResTimerBatchTest, EachWakeUpRaisesThePeriodsPassedAsOneBatchAndArmsTheNextDue)
{
    Begin();
    const TFakeSystem::Fd& periodic = system->fds.at(system->PeriodicFd());
    EXPECT_EQ(periodic.firstNs, grid + 1 * Ms) << "the first wake-up one period ahead";
    dueIn = 8;
    WakeAt(1);
    EXPECT_EQ(periodic.firstNs, grid + 9 * Ms) << "8 periods after the last one raised";
    EXPECT_EQ(periodic.periodNs, 8 * Ms);
    // Late by 0.4 ms: the periods on the grid count, not the time since the last wake-up.
    system->nowNs = grid + 9 * Ms + Ms * 4 / 10;
    system->Expire(system->PeriodicFd(), 1);
    dueIn = 0;  // asks too little: at least one period
    WakeAt(12);
    EXPECT_EQ(periodic.firstNs, grid + 13 * Ms);
    EXPECT_EQ(batches, (std::vector<uint32_t>{1, 8, 3}));
    EXPECT_EQ(raised.timer, 0) << "no single ticks in batches";
    EXPECT_EQ(timer->TickCounts().delivered, 12u);
    EXPECT_EQ(timer->TickCounts().wakeups, 3u);
    EXPECT_EQ(timer->LastPeriodNs(), grid + 12 * Ms);
}

// With dueIn 40, wake 1 arms at 41. A catch-up at 15.999999 ms raises periods 2..15, which is 14.
// A second catch-up in the same period raises nothing. Wake 41 raises 16..41, which is 26, and a
// wake just after 41 ms finds nothing new.
TEST_F(HighResTimerBatchTest, CatchUpRaisesWhatPassedBeforeTheWakeUpAndNothingTwice)
{
    Begin();
    dueIn = 40;
    WakeAt(1);
    system->nowNs = grid + 15 * Ms + 999999;
    timer->CatchUp();  // an event comes before the wake-up
    timer->CatchUp();  // and another within the same period
    WakeAt(41);
    EXPECT_EQ(batches, (std::vector<uint32_t>{1, 14, 26}));
    // A wake-up that finds nothing new (the catch-up raised it) raises nothing.
    system->nowNs = grid + 41 * Ms + 10;
    system->Expire(system->PeriodicFd(), 1);
    EXPECT_EQ(batches.size(), 3u);
}

// Each batch moves the clock by costMs. After wake 1 the clock is at 31 ms with only period 1
// raised, so the ticks are behind and catch-ups raise nothing.
TEST_F(HighResTimerBatchTest, WhileABatchTakesLongerThanItsPeriodsOnlyTheWakeUpsRaiseTicks)
{
    Begin();
    uint64_t costMs = 30;  // a plug-in that blocks 30 ms a send
    onBatch = [&] { system->nowNs += costMs * Ms; };
    WakeAt(1);  // 1 period raised, 30 ms spent: behind
    timer->CatchUp();
    timer->CatchUp();
    EXPECT_EQ(batches, (std::vector<uint32_t>{1})) << "an event ran a batch while the ticks were behind";
    EXPECT_EQ(timer->LastPeriodNs(), grid + 1 * Ms);

    costMs = 10;
    // Periods 2..40 take 10 ms, ending at 50 ms with period 40 raised, so the ticks keep up. The
    // catch-up at 55 ms then raises 41..55, which is 15, for 55 delivered.
    WakeAt(40);  // the wake-up still raises; 39 periods in 10 ms keep up
    system->nowNs += 5 * Ms;
    timer->CatchUp();  // and events catch up again
    EXPECT_EQ(batches, (std::vector<uint32_t>{1, 39, 15}));
    EXPECT_EQ(timer->TickCounts().delivered, 55u);

    // A restart forgets that the ticks were behind.
    costMs = 30;
    WakeAt(60);
    // After the wake at 60 the ticks are behind again. Restarting clears that, so a catch-up 3 ms
    // after the new grid raises 3.
    timer->SetEnabled(false);
    timer->SetEnabled(true);
    grid = system->nowNs;
    system->nowNs += 3 * Ms;
    timer->CatchUp();
    EXPECT_EQ(batches.back(), 3u);
}

TEST_F(HighResTimerBatchTest, AStallBeyondTheLimitRaisesTheLimitAndDropsTheRest)
{
    Begin();
    dueIn = 1000;  // more than the limit: the limit
    WakeAt(1);
    // A dueIn of 1000 is limited to the catch-up limit of 100 periods, so the next wake-up is
    // armed at 1 + 100.
    EXPECT_EQ(system->fds.at(system->PeriodicFd()).firstNs, grid + (1 + timer->CatchUpLimit()) * Ms);
    WakeAt(1 + 350);
    EXPECT_EQ(batches, (std::vector<uint32_t>{1, timer->CatchUpLimit()}));
    // A wake 350 periods on raises 100 and drops the other 250.
    EXPECT_EQ(timer->TickCounts().dropped, 350u - timer->CatchUpLimit());
}

TEST_F(HighResTimerBatchTest, ANestedLoopInTheHandlerRaisesOnlyTheLaterPeriods)
{
    Begin();
    dueIn = 10;
    // The first batch opens a box whose loop handles an event 5 ms later.
    onBatch = [this] {
        onBatch = nullptr;
        system->nowNs += 5 * Ms;
        timer->CatchUp();
    };
    WakeAt(3);
    // Wake 3 raises periods 1..3. The nested catch-up at 8 ms raises only 4..8, which is 5. The
    // next wake-up is armed 10 periods after 8, at 18.
    EXPECT_EQ(batches, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(system->fds.at(system->PeriodicFd()).firstNs, grid + 18 * Ms);
}

TEST_F(HighResTimerBatchTest, StoppingOrDestroyingInTheHandlerEndsIt)
{
    Begin();
    // Disabling inside the batch disarms the fd and is not undone by the re-arm that follows a
    // batch.
    onBatch = [this] { timer->SetEnabled(false); };
    WakeAt(2);
    timer->CatchUp();
    EXPECT_EQ(batches, (std::vector<uint32_t>{2}));
    EXPECT_EQ(system->fds.at(system->PeriodicFd()).firstNs, 0u) << "disarmed, not armed again";

    timer->SetEnabled(true);
    grid = system->nowNs;
    // After the restart the grid starts again, so the wake at 4 raises 4. Destroying the timer
    // inside the batch ends it, and the fixture's pointer is left empty.
    onBatch = [this] { timer.reset(); };
    WakeAt(4);
    EXPECT_EQ(batches, (std::vector<uint32_t>{2, 4}));
    EXPECT_FALSE(timer);
}

TEST_F(HighResTimerBatchTest, AnEmptyHandlerGoesBackToSingleTicks)
{
    Begin();
    // Clearing the batch handler goes back to one OnTimer call per period, and CatchUp then raises
    // nothing.
    timer->SetOnTicks(nullptr, nullptr);
    timer->CatchUp();
    system->Expire(system->PeriodicFd(), 3);
    EXPECT_EQ(raised.timer, 3);
    EXPECT_TRUE(batches.empty());
}

}  // namespace
}  // namespace lumivo
