#include "outputs/common/sender.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivo::output {
namespace {

using namespace std::chrono_literals;

// What a fake output saw, shared with the test thread.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;  // "open-fail", "open", "close", "finish:<ch1>"
    std::vector<DmxFrame> frames;
    std::vector<OutputStatus> statuses;
    int failOpens = 0;  // the next this many opens fail
    int failSends = 0;
    bool throwOnSend = false;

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
        return changed.wait_for(lock, 10s, pred);
    }

    int Count(const std::string& event)
    {
        int n = 0;
        for (const auto& e : events)
            n += e == event;
        return n;
    }
};

class FakeOutput : public Output {
public:
    explicit FakeOutput(Journal& journal, std::string name = "") : journal_(journal), name_(std::move(name)) {}

    bool Open(std::string& error) override
    {
        std::lock_guard lock(journal_.mutex);
        if (journal_.failOpens > 0) {
            --journal_.failOpens;
            journal_.events.push_back("open-fail" + name_);
            journal_.changed.notify_all();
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
            throw std::runtime_error("kaputt");
        }
        if (journal_.failSends > 0) {
            --journal_.failSends;
            journal_.events.push_back("send-fail" + name_);
            journal_.changed.notify_all();
            error = "abgezogen";
            return false;
        }
        journal_.frames.push_back(frame);
        journal_.events.push_back("send" + name_);
        journal_.changed.notify_all();
        return true;
    }

    void Finish(const DmxFrame& last) override { journal_.Note("finish" + name_ + ":" + std::to_string(last.data[0])); }
    void Close() override { journal_.Note("close" + name_); }
    std::string Describe() const override { return "sendet" + name_; }

private:
    Journal& journal_;
    std::string name_;
};

class SenderTest : public ::testing::Test {
protected:
    SenderTest()
    {
        sender.SetStatusListener([this](const OutputStatus& status) {
            std::lock_guard lock(journal.mutex);
            journal.statuses.push_back(status);
            journal.changed.notify_all();
        });
    }

    bool HasFrameWith(int channel, int value)
    {
        for (const DmxFrame& frame : journal.frames)
            if (frame.data[static_cast<size_t>(channel - 1)] == value)
                return true;
        return false;
    }

    Journal journal;
    ChannelBuffer buffer;
    // A long keep-alive keeps frames from piling up where a test counts them.
    Sender sender{buffer, 60s, 5ms};
};

TEST_F(SenderTest, SendsTheBufferRightAfterOpening)
{
    buffer.Set(1, 77);
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return !journal.frames.empty(); }));
    EXPECT_EQ(journal.frames.front().data[0], 77);
    EXPECT_EQ(journal.frames.front().used, 1);
}

TEST_F(SenderTest, SendsAChangeAfterWake)
{
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return !journal.frames.empty(); }));
    buffer.Set(5, 200);
    sender.Wake();
    EXPECT_TRUE(journal.WaitFor([&] { return HasFrameWith(5, 200); }));
}

TEST_F(SenderTest, RetriesOpeningAndReportsFailureThenSuccess)
{
    journal.failOpens = 2;
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return !journal.frames.empty(); }));
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.Count("open-fail"), 2);
    EXPECT_EQ(journal.Count("open"), 1);
    ASSERT_GE(journal.statuses.size(), 2u);
    EXPECT_EQ(journal.statuses.front().state, OutputStatus::State::Failed);
    EXPECT_EQ(journal.statuses.front().text, "Gerät fehlt");
    EXPECT_EQ(journal.statuses.back().state, OutputStatus::State::Working);
    EXPECT_EQ(journal.statuses.back().text, "sendet");
}

TEST_F(SenderTest, ASendFailureClosesReopensAndSendsTheBufferAgain)
{
    buffer.Set(2, 9);
    journal.failSends = 1;
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("send") >= 1; }));
    std::lock_guard lock(journal.mutex);
    const std::vector<std::string> expected{"open", "send-fail", "close", "open", "send"};
    ASSERT_GE(journal.events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(journal.events.begin(), journal.events.begin() + 5), expected);
    EXPECT_EQ(journal.frames.front().data[1], 9);
    EXPECT_EQ(journal.statuses.back().state, OutputStatus::State::Working);
}

TEST_F(SenderTest, AnOutputThatThrowsIsTreatedAsFailingAndReopened)
{
    journal.throwOnSend = true;
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("send") >= 1; }));
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.Count("send-throw"), 1);
    EXPECT_EQ(journal.Count("open"), 2);
    ASSERT_GE(journal.statuses.size(), 2u);
    EXPECT_EQ(journal.statuses[journal.statuses.size() - 2].text, "Interner Fehler: kaputt");
}

TEST_F(SenderTest, RepeatsTheFrameWhileNothingChanges)
{
    Sender fast(buffer, 30ms, 5ms);
    buffer.Set(1, 5);
    fast.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.frames.size() >= 3; }));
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
    sender.Stop();
    sender.Stop();
    std::lock_guard lock(journal.mutex);
    ASSERT_GE(journal.events.size(), 2u);
    EXPECT_EQ(journal.events[journal.events.size() - 2], "finish:42");
    EXPECT_EQ(journal.events.back(), "close");
    EXPECT_EQ(journal.Count("close"), 1);
    EXPECT_FALSE(sender.Running());
}

TEST_F(SenderTest, StopWhileOpeningFailsNeitherFinishesNorCloses)
{
    journal.failOpens = 1000000;
    sender.Start(std::make_unique<FakeOutput>(journal));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("open-fail") >= 2; }));
    sender.Stop();
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.Count("close"), 0);
    EXPECT_EQ(journal.Count("finish:0"), 0);
}

TEST_F(SenderTest, ReplaceFinishesTheOldOutputAndOpensTheNew)
{
    buffer.Set(1, 3);
    sender.Start(std::make_unique<FakeOutput>(journal, "A"));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("sendA") >= 1; }));
    sender.Replace(std::make_unique<FakeOutput>(journal, "B"));
    ASSERT_TRUE(journal.WaitFor([&] { return journal.Count("sendB") >= 1; }));
    std::lock_guard lock(journal.mutex);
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
    sender.Start(std::make_unique<FakeOutput>(journal, "B"));
    EXPECT_TRUE(journal.WaitFor([&] { return journal.Count("sendB") >= 1; }));
    EXPECT_TRUE(sender.Running());
}

}  // namespace
}  // namespace lumivo::output
