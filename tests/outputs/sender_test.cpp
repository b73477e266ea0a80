// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumivo::output {
namespace {

using namespace std::chrono_literals;

// What a fake output saw, shared with the test thread.
struct Journal {
    // Guards every field below; the fake outputs on the sender's thread and the test thread both
    // take it before touching the journal.
    std::mutex mutex;
    // Notified after every change, so a waiting predicate in WaitFor is checked again each time
    // something is recorded.
    std::condition_variable changed;
    std::vector<std::string> events;  // "open-fail", "open", "close", "finish:<ch1>"
    // Copies of the frames that Send accepted, in order; failed or thrown sends add nothing here.
    std::vector<DmxFrame> frames;
    // Filled by the status listener, in the order the sender reports.
    std::vector<OutputStatus> statuses;
    int failOpens = 0;  // the next this many opens fail
    // Each failing Send uses up one; at zero, sends succeed again.
    int failSends = 0;
    // One-shot: the first Send clears it and throws. It is checked before failSends, so a throw
    // wins over a counted failure.
    bool throwOnSend = false;

    // Takes the lock itself, so callers must not hold the mutex; Finish and Close rely on this.
    void Note(const std::string& event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }

    // Waits (generously) until pred holds; the caller asserts on the result.
    bool WaitFor(const std::function<bool()>& pred)
    {
        std::unique_lock lock(mutex);
        // The predicate runs with the lock held, so it may read the journal directly. The result
        // is the predicate's last value, false after the 10 s timeout.
        return changed.wait_for(lock, 10s, pred);
    }

    // Takes no lock; callers hold the mutex, either inside a WaitFor predicate or under their own
    // lock_guard. Matching is exact, so "open" does not count "openA" or "open-fail".
    int Count(const std::string& event)
    {
        int n = 0;
        for (const auto& e : events)
            n += e == event;
        return n;
    }
};

// Every event and the Describe text get the name as a suffix, so two outputs sharing one journal
// can be told apart, e.g. "sendA" and "sendB".
class FakeOutput : public Output {
public:
    explicit FakeOutput(Journal& journal, std::string name = "") : journal_(journal), name_(std::move(name)) {}

    bool Open(std::string& error) override
    {
        // Locks directly instead of calling Note because the failOpens countdown must change under
        // the same lock as the event.
        std::lock_guard lock(journal_.mutex);
        if (journal_.failOpens > 0) {
            --journal_.failOpens;
            journal_.events.push_back("open-fail" + name_);
            journal_.changed.notify_all();
            // The sender is expected to report this text as the Failed status.
            error = "Gerät fehlt";
            return false;
        }
        journal_.events.push_back("open" + name_);
        journal_.changed.notify_all();
        return true;
    }

    bool Send(const DmxFrame& frame, std::string& error) override
    {
        std::lock_guard lock(journal_.mutex);
        if (journal_.throwOnSend) {
            journal_.throwOnSend = false;
            journal_.events.push_back("send-throw" + name_);
            journal_.changed.notify_all();
            // The exception leaves the fake while the lock_guard unwinds, so the journal is
            // unlocked before the sender sees it.
            throw std::runtime_error("kaputt");
        }
        if (journal_.failSends > 0) {
            --journal_.failSends;
            journal_.events.push_back("send-fail" + name_);
            journal_.changed.notify_all();
            error = "abgezogen";
            return false;
        }
        // A frame is recorded only when the send succeeds, so frames.front() is the first
        // delivered frame, not the first attempted one.
        journal_.frames.push_back(frame);
        journal_.events.push_back("send" + name_);
        journal_.changed.notify_all();
        return true;
    }

    // Records the first channel of the last frame: after buffer.Set(1, 42), Stop yields
    // "finish:42".
    void Finish(const DmxFrame& last) override { journal_.Note("finish" + name_ + ":" + std::to_string(last.data[0])); }
    void Close() override { journal_.Note("close" + name_); }
    // The tests expect this text as the Working status, e.g. "sendetB" for the output named B.
    std::string Describe() const override { return "sendet" + name_; }

protected:
    Journal& journal_;

private:
    std::string name_;
};

class SenderTest : public ::testing::Test {
protected:
    SenderTest()
    {
        // The sender calls this from its own thread, so it locks the journal like the fakes do.
        sender.SetStatusListener([this](const OutputStatus& status) {
            std::lock_guard lock(journal.mutex);
            journal.statuses.push_back(status);
            journal.changed.notify_all();
        });
    }

    // Called with the journal locked.
    bool Reported(OutputStatus::State state) const
    {
        return !journal.statuses.empty() && journal.statuses.back().state == state;
    }

    // Channels are 1-based and data is 0-based: channel 5 is data[4]. Takes no lock because it is
    // only called inside WaitFor.
    bool HasFrameWith(int channel, int value)
    {
        for (const DmxFrame& frame : journal.frames)
            if (frame.data[static_cast<size_t>(channel - 1)] == value)
                return true;
        return false;
    }

    Journal journal;
    // Declared before the sender, which refers to it. Members are destroyed in reverse order, so
    // the sender and its thread go before the buffer and the journal.
    ChannelBuffer buffer;
    // A long keep-alive keeps frames from piling up where a test counts them.
    Sender sender{buffer, 60s, 5ms};
};

TEST_F(SenderTest, SendsTheBufferRightAfterOpening)
{
    buffer.Set(1, 77);
    sender.Start(std::make_unique<FakeOutput>(journal));
    // The first frame is sent right after Open without any Wake; used is 1 because only channel 1
    // was set.
    ASSERT_TRUE(journal.WaitFor([&] { return !journal.frames.empty(); }));
    EXPECT_EQ(journal.frames.front().data[0], 77);
    EXPECT_EQ(journal.frames.front().used, 1);
}

TEST_F(SenderTest, SendsAChangeAfterWake)
{
    sender.Start(std::make_unique<FakeOutput>(journal));
    // Waits for the initial frame first, so the change below can only arrive through Wake. The 60
    // s keep-alive would not repeat the frame within the 10 s wait.
    ASSERT_TRUE(journal.WaitFor([&] { return !journal.frames.empty(); }));
    buffer.Set(5, 200);
    sender.Wake();
    EXPECT_TRUE(journal.WaitFor([&] { return HasFrameWith(5, 200); }));
}

TEST_F(SenderTest, RetriesOpeningAndReportsFailureThenSuccess)
{
    // Two opens fail before the third succeeds; each failure should be reported and retried.
    journal.failOpens = 2;
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return Reported(OutputStatus::State::Working); }));
    // The lock is held for all the checks, so no late event or status can change the journal
    // between them.
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.Count("open-fail"), 2);
    EXPECT_EQ(journal.Count("open"), 1);
    ASSERT_GE(journal.statuses.size(), 2u);
    // The first report comes from the first failed Open and carries its error text.
    EXPECT_EQ(journal.statuses.front().state, OutputStatus::State::Failed);
    EXPECT_EQ(journal.statuses.front().text, "Gerät fehlt");
    EXPECT_EQ(journal.statuses.back().state, OutputStatus::State::Working);
    EXPECT_EQ(journal.statuses.back().text, "sendet");
}

TEST_F(SenderTest, ASendFailureClosesReopensAndSendsTheBufferAgain)
{
    buffer.Set(2, 9);
    // Only the first send fails, so the retry after reopening must deliver the buffer.
    journal.failSends = 1;
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("send") >= 1 && Reported(OutputStatus::State::Working); }));
    std::lock_guard lock(journal.mutex);
    // A failed send closes the output before it is opened again. Only the first five events are
    // compared because later ones may already follow.
    const std::vector<std::string> expected{"open", "send-fail", "close", "open", "send"};
    ASSERT_GE(journal.events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(journal.events.begin(), journal.events.begin() + 5), expected);
    // data[1] is channel 2. It holds the value set before Start, resent after the reopen.
    EXPECT_EQ(journal.frames.front().data[1], 9);
    EXPECT_EQ(journal.statuses.back().state, OutputStatus::State::Working);
}

TEST_F(SenderTest, AnOutputThatThrowsIsTreatedAsFailingAndReopened)
{
    journal.throwOnSend = true;
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return Reported(OutputStatus::State::Working); }));
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.Count("send-throw"), 1);
    // One open before the throw and one after, so the exception was handled like a failed send.
    EXPECT_EQ(journal.Count("open"), 2);
    ASSERT_GE(journal.statuses.size(), 2u);
    // The status before the final Working carries the exception's message behind the "Interner
    // Fehler: " prefix.
    EXPECT_EQ(journal.statuses[journal.statuses.size() - 2].text, "Interner Fehler: kaputt");
}

TEST_F(SenderTest, RepeatsTheFrameWhileNothingChanges)
{
    // Its own sender with a 30 ms keep-alive, so at least three frames arrive without any change
    // to the buffer.
    Sender fast(buffer, 30ms, 5ms);
    buffer.Set(1, 5);
    fast.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.frames.size() >= 3; }));
    // Stopped before the journal is locked: Finish and Close lock it through Note, so holding the
    // lock during Stop could deadlock.
    fast.Stop();
    std::lock_guard lock(journal.mutex);
    for (const DmxFrame& frame : journal.frames)
        EXPECT_EQ(frame.data[0], 5);
}

TEST_F(SenderTest, StopFinishesAndClosesTheOutputOnceAndSendsNothingAfter)
{
    buffer.Set(1, 42);
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return !journal.frames.empty(); }));
    // The second Stop must do nothing: the close count below stays at one.
    sender.Stop();
    sender.Stop();
    std::lock_guard lock(journal.mutex);
    ASSERT_GE(journal.events.size(), 2u);
    // Finish gets the last frame and comes just before Close, and nothing is sent after them.
    EXPECT_EQ(journal.events[journal.events.size() - 2], "finish:42");
    EXPECT_EQ(journal.events.back(), "close");
    EXPECT_EQ(journal.Count("close"), 1);
    EXPECT_FALSE(sender.Running());
}

TEST_F(SenderTest, StopWhileOpeningFailsNeitherFinishesNorCloses)
{
    // Opening never succeeds here, so the sender is still in its retry loop when Stop arrives.
    journal.failOpens = 1000000;
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("open-fail") >= 2; }));
    sender.Stop();
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.Count("close"), 0);
    // Channel 1 is still 0, so a Finish would have been recorded as "finish:0".
    EXPECT_EQ(journal.Count("finish:0"), 0);
}

TEST_F(SenderTest, ReplaceFinishesTheOldOutputAndOpensTheNew)
{
    buffer.Set(1, 3);
    sender.Start(std::make_unique<FakeOutput>(journal, "A"));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("sendA") >= 1; }));
    // Replace is called while A is working; A must be finished and closed before B is opened.
    sender.Replace(std::make_unique<FakeOutput>(journal, "B"));
    // "Working" is reported once the frame went out, so it may come just after the send.
    ASSERT_TRUE(journal.WaitFor([&] {
        return journal.Count("sendB") >= 1 && !journal.statuses.empty() && journal.statuses.back().text == "sendetB";
    }));
    std::lock_guard lock(journal.mutex);
    // Gives end() for an event that is missing, so a missing "finishA:3" or "closeA" fails the
    // ordering checks below.
    const auto at = [&](const std::string& e) { return std::find(journal.events.begin(), journal.events.end(), e); };
    EXPECT_LT(at("finishA:3"), at("closeA"));
    EXPECT_LT(at("closeA"), at("openB"));
    EXPECT_EQ(journal.statuses.back().text, "sendetB");
}

TEST_F(SenderTest, StartsAgainAfterStop)
{
    sender.Start(std::make_unique<FakeOutput>(journal, "A"));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("sendA") >= 1; }));
    sender.Stop();
    // Start after Stop must bring up a new thread with the new output.
    sender.Start(std::make_unique<FakeOutput>(journal, "B"));
    EXPECT_TRUE(journal.WaitFor([&] { return journal.Count("sendB") >= 1; }));
    EXPECT_TRUE(sender.Running());
}

}  // namespace
}  // namespace lumivo::output

namespace lumivo::output {
namespace {

// The loop's steps with the time stepped by the test: no thread, no sleeping.
class SendLoopTest : public ::testing::Test {
protected:
    SendLoopTest()
    {
        // Each test begins with an output handed over at t0 and not yet opened; the first Step
        // opens it.
        loop.HandOver(std::make_unique<FakeOutput>(journal), t0);
    }

    std::vector<OutputStatus::State> States()
    {
        std::vector<OutputStatus::State> states;
        for (const OutputStatus& status : journal.statuses)
            states.push_back(status.state);
        return states;
    }

    Journal journal;
    ChannelBuffer buffer;
    const SteadyClock::time_point t0 = SteadyClock::time_point{} + std::chrono::hours(1);
    // The tests below show the three durations at work: 2 s keep-alive, 1 s retry after a failure,
    // and 25 ms minimum spacing between frames. The listener takes no lock because no thread runs
    // here.
    SendLoop loop{buffer, {std::chrono::seconds(2), std::chrono::seconds(1), std::chrono::milliseconds(25)},
                  [this](const OutputStatus& status) { journal.statuses.push_back(status); }};
};

// An address without a route opens fine and fails at every send: that must never count as working,
// or the warning goes and comes back with every retry.
TEST_F(SendLoopTest, OpeningAloneIsNotWorkingOnlyADeliveredFrameIs)
{
    // Three sends fail, so three open-and-send rounds fail before the fourth round delivers.
    journal.failSends = 3;
    SteadyClock::time_point now = t0;
    for (int retry = 0; retry < 3; ++retry) {
        // Step returns when it wants to run next; after a successful open that is now.
        EXPECT_EQ(loop.Step(now), now) << "opened: the first frame is due at once";
        EXPECT_EQ(loop.Step(now), now + 1s) << "the send failed: next try after the retry interval";
        now += 1s;
    }
    // Exactly three Failed and no Working: a successful Open reports nothing on its own.
    EXPECT_EQ(States(), std::vector<OutputStatus::State>(3, OutputStatus::State::Failed));
    EXPECT_EQ(journal.statuses.back().text, "abgezogen");
    // The fourth round opens and then delivers, and only the delivered frame turns the status to
    // Working.
    loop.Step(now);
    loop.Step(now);
    EXPECT_EQ(journal.statuses.back(), (OutputStatus{OutputStatus::State::Working, "sendet"}));
}

TEST_F(SendLoopTest, KeepAliveAndChangesFollowTheSteppedClock)
{
    buffer.Set(1, 10);
    loop.Step(t0);                        // open
    EXPECT_EQ(loop.Step(t0), t0 + 2s);    // first frame, then the keep-alive
    EXPECT_EQ(loop.Step(t0 + 1s), t0 + 2s) << "nothing due yet";
    EXPECT_EQ(journal.frames.size(), 1u);
    buffer.Set(1, 11);
    // The change was noticed at t0 + 1 s and sent then, so the keep-alive restarts from there: t0
    // + 1 s + 2 s = t0 + 3 s.
    EXPECT_EQ(loop.Step(t0 + 1s), t0 + 3s) << "a change goes out at once, then the keep-alive counts again";
    buffer.Set(1, 12);
    // Only 10 ms have passed since the last frame, so the change waits until the 25 ms minimum, at
    // t0 + 1 s + 25 ms.
    EXPECT_EQ(loop.Step(t0 + 1s + 10ms), t0 + 1s + 25ms) << "a second change waits for the minimum interval";
    // This sends the frame and restarts the keep-alive: t0 + 1 s + 25 ms + 2 s.
    EXPECT_EQ(loop.Step(t0 + 1s + 25ms), t0 + 3s + 25ms);
    ASSERT_EQ(journal.frames.size(), 3u);
    EXPECT_EQ(journal.frames.back().data[0], 12);
    // With no change, the keep-alive resends the same frame and counts another 2 s.
    EXPECT_EQ(loop.Step(t0 + 3s + 25ms), t0 + 5s + 25ms) << "keep-alive repeats the frame";
    EXPECT_EQ(journal.frames.size(), 4u);
}

// An output whose frames leave but are thrown away downstream (olad without the universe).
class ProblemOutput : public FakeOutput {
public:
    ProblemOutput(Journal& journal, std::string& problem) : FakeOutput(journal), problem_(problem) {}
    // Reads through the reference each time, so the test can clear the problem while the output is
    // open.
    std::string Problem() const override { return problem_; }

private:
    std::string& problem_;
};

TEST_F(SendLoopTest, AProblemDownstreamIsReportedAsAFailureWhileFramesGoOut)
{
    std::string problem = "Universum 1 gibt es nicht";
    // Replaces the fixture's output with one that reports a downstream problem.
    loop.HandOver(std::make_unique<ProblemOutput>(journal, problem), t0);
    loop.Step(t0);
    // The frame was delivered, but the problem text is reported as Failed instead of Working.
    loop.Step(t0);
    EXPECT_EQ(journal.statuses.back(), (OutputStatus{OutputStatus::State::Failed, "Universum 1 gibt es nicht"}));
    problem.clear();
    // The next keep-alive send at t0 + 2 s finds no problem and reports Working without closing or
    // reopening.
    loop.Step(t0 + 2s);
    EXPECT_EQ(journal.statuses.back().state, OutputStatus::State::Working);
    EXPECT_EQ(journal.Count("close"), 0) << "the output stays open";
}

// A clock the test moves by hand.
struct ManualClock {
    // Starts one hour past the clock's zero, 3,600,000,000,000 ns. It is atomic because the
    // sender's thread reads it while the test moves it.
    std::atomic<int64_t> ns{3'600'000'000'000};
    SenderClock Function()
    {
        // The closure captures this, so the ManualClock must outlive every sender using it; here
        // it is declared before the sender and so destroyed after it.
        return [this] { return SteadyClock::time_point{} + std::chrono::nanoseconds(ns.load()); };
    }
};

TEST(SenderClockTest, KeepAliveWaitsForTheInjectedClock)
{
    Journal journal;
    ChannelBuffer buffer;
    ManualClock clock;
    Sender sender(buffer, std::chrono::seconds(1), std::chrono::seconds(1), kMinFrameInterval, clock.Function());
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.frames.size() == 1; }));
    sender.Wake();  // the clock has not moved: nothing is due
    // Gives the sender's thread time to act on the Wake, so an early frame would show up in the
    // count below.
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(journal.mutex);
        EXPECT_EQ(journal.frames.size(), 1u);
    }
    // Moves the clock by 1 s, the interval passed to this sender, so after the Wake a repeat frame
    // is due.
    clock.ns += 1'000'000'000;
    sender.Wake();
    EXPECT_TRUE(journal.WaitFor([&] { return journal.frames.size() == 2; }));
    sender.Stop();
}

// An output stuck in a call that ignores the stop (a daemon that never answers), released by the test.
class StuckOutput : public FakeOutput {
public:
    StuckOutput(Journal& journal, bool honoursStop) : FakeOutput(journal), honoursStop_(honoursStop) {}
    // Blocks until the test releases it or, if it honours stops, until the base's StopRequested()
    // becomes true. Either way it then fails with "hing".
    bool Send(const DmxFrame&, std::string& error) override
    {
        std::unique_lock lock(journal_.mutex);
        journal_.events.push_back("stuck");
        journal_.changed.notify_all();
        // Polls every 10 ms because nothing notifies the condition variable when released or the
        // stop flag changes. wait_for drops the lock while waiting, so the test thread can still
        // read the journal.
        while (!released && !(honoursStop_ && StopRequested()))
            journal_.changed.wait_for(lock, 10ms);
        error = "hing";
        return false;
    }
    // Shared by all instances and reset at the start of each test.
    static inline std::atomic<bool> released{false};

private:
    bool honoursStop_;
};

class SenderStopTest : public ::testing::TestWithParam<bool> {};

TEST_P(SenderStopTest, StopReturnsWithinASecondWhateverTheOutputDoes)
{
    Journal journal;
    ChannelBuffer buffer;
    StuckOutput::released = false;
    // Held in a unique_ptr so the test can destroy the sender while a stuck thread may still be
    // running.
    auto sender = std::make_unique<Sender>(buffer, 60s);
    sender->Start(std::make_unique<StuckOutput>(journal, GetParam()));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("stuck") == 1; }));
    const auto start = SteadyClock::now();
    // Returns whether the thread was joined; an output that ignores the stop leaves it running,
    // and Stop still returns within the time limit.
    const bool joined = sender->Stop();
    const auto took = SteadyClock::now() - start;
    EXPECT_LT(took, 1s);
    EXPECT_EQ(joined, GetParam()) << "an output that watches the stop flag lets the thread be joined";
    EXPECT_EQ(sender->Status().text, "Angehalten.");
    // The sender is destroyed before the release, so a thread that is still stuck outlives it.
    sender.reset();
    // A thread left behind ends once its call returns and closes its output then.
    StuckOutput::released = true;
    // For both parameters the output ends up closed exactly once.
    EXPECT_TRUE(journal.WaitFor([&] { return journal.Count("close") == 1; }));
    std::this_thread::sleep_for(50ms);  // lets it leave before the journal goes
}

INSTANTIATE_TEST_SUITE_P(Outputs, SenderStopTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "HonoursStop" : "IgnoresStop"); });

}  // namespace
}  // namespace lumivo::output
