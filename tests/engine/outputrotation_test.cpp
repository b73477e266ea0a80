// SPDX-License-Identifier: GPL-3.0-or-later
// Every channel of a layout with several lamp groups reaches the plug-in, at the same rate
// of outputs as with three channels.
#include "engine/clock.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace lumivo {
namespace {

class ChannelRecorder : public TChannelOutput {
public:
    bool Connected() override { return true; }
    bool Use16Bit() override { return false; }
    void SendChannelValue(int32_t channel, int64_t value) override { sent.push_back({channel, value}); }
    std::vector<std::pair<int32_t, int64_t>> sent;
};

// The channels sent in the first `slots` output slots with N channels.
std::vector<int> Sent(int N, int slots)
{
    TClock clock;
    ChannelRecorder out;
    TChannelValues cv{};
    for (int ch = 1; ch <= N; ++ch) cv[static_cast<size_t>(ch)] = static_cast<float>(ch);
    while (static_cast<int>(out.sent.size()) < slots) clock.OutputStep(N, cv, out);
    std::vector<int> channels;
    for (const auto& [channel, value] : out.sent) {
        EXPECT_EQ(value, channel);  // each channel carries its own value
        channels.push_back(channel);
    }
    return channels;
}

class RotationTest : public ::testing::TestWithParam<int> {};

TEST_P(RotationTest, EveryChannelOnceInEachRoundOfNSlotsPairs)
{
    const int N = GetParam();
    const std::vector<int> sent = Sent(N, 4 * N);
    // Over every run of N slots that starts a round, each channel comes exactly once.
    for (int round = 0; round < 4; ++round) {
        std::map<int, int> count;
        for (int i = round * N; i < (round + 1) * N; ++i) ++count[sent[static_cast<size_t>(i)]];
        ASSERT_EQ(static_cast<int>(count.size()), N) << "round " << round;
        for (const auto& [channel, n] : count) {
            EXPECT_GE(channel, 1);
            EXPECT_LE(channel, N);
            EXPECT_EQ(n, 1) << "channel " << channel;
        }
    }
}

// 6 and 9 channels: two and three lamp groups; 4, 37 and 74 share a factor with the 74 steps
// between slots, 5 and 7 do not.
INSTANTIATE_TEST_SUITE_P(ChannelCounts, RotationTest, ::testing::Values(3, 4, 5, 6, 7, 9, 12, 37, 74, 512),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST(Rotation, ThreeChannelsKeepTheirOrder)
{
    EXPECT_EQ(Sent(3, 9), (std::vector<int>{3, 2, 1, 3, 2, 1, 3, 2, 1}));
}

TEST(Rotation, WithoutASharedFactorTheSlotsStayWhereTheStepsPutThem)
{
    // 74 = 4 * 7 + 4 - 7: the slot after channel c is channel c + 4 (mod 7); nothing rotates.
    EXPECT_EQ(Sent(7, 7), (std::vector<int>{5, 2, 6, 3, 7, 4, 1}));
}

TEST(Rotation, SixChannelsTheOldWayReachedOnlyTheOddOnes)
{
    // With the slot on the step's own channel, 74 steps apart, six channels gave 3, 5, 1, 3, ...
    // The first round is still that; the next one takes the even channels.
    EXPECT_EQ(Sent(6, 6), (std::vector<int>{3, 5, 1, 4, 6, 2}));
}

TEST(Rotation, ThroughputIsTheSameOneSlotPer74Steps)
{
    for (int N : {3, 6, 9}) {
        TClock clock;
        ChannelRecorder out;
        TChannelValues cv{};
        const int ticks = 74 * 100;
        for (int t = 0; t < ticks; ++t) clock.OutputStep(N, cv, out);
        // Steps 75, 149, ...: (ticks * N - 75) / 74 + 1 slots.
        EXPECT_EQ(static_cast<int>(out.sent.size()), (ticks * N - 75) / 74 + 1) << N;
    }
}

TEST(Rotation, ANewChannelCountStartsAFreshRound)
{
    TClock clock;
    ChannelRecorder out;
    TChannelValues cv{};
    while (out.sent.size() < 4) clock.OutputStep(6, cv, out);
    EXPECT_NE(clock.rotation, 0);
    clock.OutputStep(3, cv, out);
    EXPECT_EQ(clock.rotation, 0);
    EXPECT_EQ(clock.rotationchannels, 3);
}

}  // namespace
}  // namespace lumivo
