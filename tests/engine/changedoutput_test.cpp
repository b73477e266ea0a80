// SPDX-License-Identifier: GPL-3.0-or-later
// With more than three channels every output slot sends each channel whose value changed,
// in channel order, so every lamp follows at the slot rate.
#include "engine/clock.h"
#include "tests/engine/fortychannels.h"
#include "engine/player.h"
#include "support/functions.h"
#include "support/numbers.h"
#include "tests/engine/recordingbinding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <vector>

namespace lumivo {
namespace {

TTimeEntry Entry(uint32_t start, uint32_t color, uint16_t r, uint16_t g, uint16_t b, uint32_t fadein)
{
    TTimeEntry e;
    e.name = "E";
    e.starttime = start;
    e.color = color;
    e.channel[0] = r;
    e.channel[1] = g;
    e.channel[2] = b;
    e.fadeintime = fadein;
    return e;
}

struct Rig {
    TPlayer player;
    RecordingBinding out;
    std::map<int, TChannelValues> values;  // the evaluation after each tick

    explicit Rig(const TTimeEntries& entries)
    {
        player.SetOutput(&out);
        player.SetEntries(entries);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            ++out.tick;
            player.Tick();
            values[out.tick] = player.ChannelValues();
        }
    }
    // The messages of each tick that sent anything.
    std::map<int, Messages> Slots() const
    {
        std::map<int, Messages> slots;
        for (size_t i = 0; i < out.sent.size(); ++i) slots[out.ticks[i]].push_back(out.sent[i]);
        return slots;
    }
};

TEST(ChangedOutput, FortyChannelsReachEveryChannelAtEverySlotInChannelOrder)
{
    Rig rig(FortyChannels());
    rig.player.Start();
    rig.Ticks(1500);  // 25 model minutes at x1000: the fades run throughout
    const auto slots = rig.Slots();
    // 74 channel steps per slot, three per tick: steps 75, 149, ...; a slot every 24 or 25
    // ticks, the first at tick 25.
    ASSERT_EQ(slots.size(), static_cast<size_t>((1500 * 3 - 75) / 74 + 1));
    int previous = 0;
    for (const auto& [tick, messages] : slots) {
        if (previous == 0) EXPECT_EQ(tick, 25);
        else EXPECT_TRUE(tick - previous == 24 || tick - previous == 25) << tick << " after " << previous;
        previous = tick;
        ASSERT_EQ(messages.size(), 40u) << "tick " << tick;
        for (int ch = 1; ch <= 40; ++ch) {
            EXPECT_EQ(messages[static_cast<size_t>(ch - 1)].first, ch) << "tick " << tick;
            EXPECT_EQ(messages[static_cast<size_t>(ch - 1)].second,
                      RoundEven(rig.values.at(tick)[static_cast<size_t>(ch)]))
                << "tick " << tick << " channel " << ch;
        }
    }
    // The fades moved: the last slot carries other values than the first.
    EXPECT_NE(slots.begin()->second, slots.rbegin()->second);
}

TEST(ChangedOutput, OnlyChangedChannelsAreSentAgain)
{
    Rig rig(FortyChannels());
    rig.player.SetTime(10 * 60 * 1000);  // stopped mid-fade
    rig.Ticks(25);
    ASSERT_EQ(rig.out.sent.size(), 40u);  // the first slot: everything
    rig.Ticks(200);
    EXPECT_EQ(rig.out.sent.size(), 40u);  // standing still: nothing changed, nothing sent
    // One group and one single lamp get another target: only their channels follow, in order.
    TTimeEntries entries = FortyChannels();
    entries[3].color = MakeColor(0, 0, 255);       // the group on 4, 5, 6
    entries[6 + 2 * 10 + 1].color = 0;             // the lamp on 20
    rig.player.SetEntries(entries);
    rig.out.sent.clear();
    rig.Ticks(25);
    std::vector<int> channels;
    for (const auto& [channel, value] : rig.out.sent) {
        channels.push_back(channel);
        EXPECT_EQ(value, RoundEven(rig.player.ChannelValues()[static_cast<size_t>(channel)]));
    }
    EXPECT_EQ(channels, (std::vector<int>{4, 5, 6, 20}));
}

TEST(ChangedOutput, ANewPlugInAndTheOtherFormGetEveryChannel)
{
    Rig rig(FortyChannels());
    rig.player.SetTime(10 * 60 * 1000);
    rig.Ticks(25);
    ASSERT_EQ(rig.out.sent.size(), 40u);
    rig.player.Disconnect();
    rig.player.ConnectAt(1);
    rig.out.sent.clear();
    rig.Ticks(25);
    EXPECT_EQ(rig.out.sent.size(), 40u);

    rig.out.sent.clear();
    rig.player.SetUse16Bit(true);
    rig.Ticks(25);
    ASSERT_EQ(rig.out.sent.size(), 80u);
    const TChannelValues& v = rig.player.ChannelValues();
    for (int ch = 1; ch <= 40; ++ch) {
        const Message coarse = rig.out.sent[static_cast<size_t>(2 * ch - 2)];
        const Message fine = rig.out.sent[static_cast<size_t>(2 * ch - 1)];
        EXPECT_EQ(coarse, Message(2 * ch - 1, CoarseValue(v[static_cast<size_t>(ch)])));
        EXPECT_EQ(fine, Message(2 * ch, FineValue(v[static_cast<size_t>(ch)])));
    }
}

TEST(ChangedOutput, ChannelsNoLongerDrivenGetTheirZeroOnceAfterTheDrivenOnes)
{
    Rig rig(FortyChannels());
    rig.player.SetTime(40 * 60 * 1000);  // every fade complete
    rig.Ticks(25);
    TTimeEntries entries = FortyChannels();
    std::erase_if(entries, [](const TTimeEntry& e) { return e.channel[0] > 36; });
    rig.player.SetEntries(entries);
    rig.out.sent.clear();
    rig.Ticks(100);
    EXPECT_EQ(rig.out.sent, (Messages{{37, 0}, {38, 0}, {39, 0}, {40, 0}}));
}

TEST(ChangedOutput, NoSlotWhileNotConnectedAndEverythingAfterwards)
{
    Rig rig(FortyChannels());
    rig.player.SetTime(10 * 60 * 1000);
    rig.out.loaded = false;
    rig.Ticks(100);
    EXPECT_TRUE(rig.out.sent.empty());
    rig.out.loaded = true;
    rig.Ticks(25);
    EXPECT_EQ(rig.out.sent.size(), 40u);
}

TEST(ChangedOutput, ThreeChannelsKeepTheThrottleAndFourChannelsLeaveIt)
{
    TTimeEntries three = {Entry(0, MakeColor(10, 20, 30), 1, 2, 3, 0)};
    Rig a(three);
    a.player.SetTime(1000);
    a.Ticks(75);
    // One channel per slot, 74 channel steps apart at three steps per tick.
    EXPECT_EQ(a.out.sent, (Messages{{3, 30}, {2, 20}, {1, 10}}));
    EXPECT_EQ(a.out.ticks, (std::vector<int>{25, 50, 75}));

    TTimeEntries four = three;
    four.push_back(Entry(0, MakeColor(40, 40, 40), 4, 4, 4, 0));
    Rig b(four);
    b.player.SetTime(1000);
    b.Ticks(75);
    EXPECT_EQ(b.out.sent, (Messages{{1, 10}, {2, 20}, {3, 30}, {4, 40}}));
    EXPECT_EQ(b.out.ticks, (std::vector<int>{25, 25, 25, 25}));
}

// The 16-bit halves in single precision equal Trunc(v) and Trunc(Frac(v) * 256) taken in
// extended precision, over a sweep of every 997th float from -256 to 256.
TEST(SixteenBitForm, SinglePrecisionHalvesEqualTheExtendedOnes)
{
    const uint32_t top = std::bit_cast<uint32_t>(256.0f);
    int checked = 0;
    for (uint32_t bits = 0; bits < top; bits += 997) {
        for (const float v : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)}) {
            ASSERT_EQ(CoarseValue(v), Trunc(v)) << v;
            ASSERT_EQ(FineValue(v), Trunc(Frac(v) * 256.0L)) << v;
            ++checked;
        }
    }
    for (int k = 0; k <= 256 * 256; ++k) {
        const float v = static_cast<float>(k) / 256.0f;
        ASSERT_EQ(FineValue(v), k % 256) << v;
    }
    EXPECT_GT(checked, 2000000);
}

}  // namespace
}  // namespace lumivo
