// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/framepacer.h"

#include <gtest/gtest.h>

namespace lumivo::output {
namespace {

using namespace std::chrono_literals;

// Time is stepped by hand; nothing here sleeps.
class FramePacerTest : public ::testing::Test {
protected:
    // The minimum interval applies to changed frames, and the 1 s keep-alive applies to unchanged
    // ones.
    FramePacer pacer{kMinFrameInterval, 1s};
    SteadyClock::time_point t0 = SteadyClock::time_point{} + 100s;
};

TEST_F(FramePacerTest, FirstFrameIsDueAtOnce)
{
    // Before any Sent, a frame is due whether or not anything changed.
    EXPECT_TRUE(pacer.Due(false, t0));
    EXPECT_TRUE(pacer.Due(true, t0));
}

TEST_F(FramePacerTest, ChangesWaitForTheMinimumInterval)
{
    pacer.Sent(t0);
    // 22 ms is still inside the minimum interval; the frame becomes due exactly when that interval
    // has passed.
    EXPECT_FALSE(pacer.Due(true, t0 + 22ms));
    EXPECT_TRUE(pacer.Due(true, t0 + kMinFrameInterval));
}

TEST_F(FramePacerTest, NoChangeWaitsForTheKeepAlive)
{
    pacer.Sent(t0);
    EXPECT_FALSE(pacer.Due(false, t0 + 999ms));
    EXPECT_TRUE(pacer.Due(false, t0 + 1s));
}

TEST_F(FramePacerTest, ChangingEveryMillisecondGivesAtMost44FramesASecond)
{
    int frames = 0;
    // Stepping 1 ms for 10 s with a change at every step lets the minimum interval alone set the
    // rate: 44 frames a second gives at most 440.
    for (auto t = t0; t < t0 + 10s; t += 1ms) {
        if (pacer.Due(true, t)) {
            pacer.Sent(t);
            ++frames;
        }
    }
    EXPECT_LE(frames, 440);
    EXPECT_GE(frames, 430);  // the cap is a cap, not a much lower rate
}

TEST_F(FramePacerTest, ResetSendsTheNextFrameAtOnce)
{
    pacer.Sent(t0);
    // Reset forgets the last send time, so the next call is due as it would be for a first frame.
    pacer.Reset();
    EXPECT_TRUE(pacer.Due(false, t0 + 1ms));
}

TEST(FramePacer, KeepAliveShorterThanTheMinimumIntervalIsRaisedToIt)
{
    FramePacer pacer(kMinFrameInterval, 1ms);
    const auto t0 = SteadyClock::time_point{} + 5s;
    pacer.Sent(t0);
    // A 1 ms keep-alive is raised to kMinFrameInterval, so 10 ms after a send nothing is due yet.
    EXPECT_FALSE(pacer.Due(false, t0 + 10ms));
    EXPECT_EQ(pacer.keepAlive(), kMinFrameInterval);
}

}  // namespace
}  // namespace lumivo::output
