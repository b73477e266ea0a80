// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clock.h"

#include "engine/player.h"
#include "engine/sceneeval.h"
#include "schedule/schedule.h"
#include "tests/engine/recordingbinding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lumivo {
namespace {

// Records what reaches the plug-in and the tick in which it arrived.
class RecordingOutput : public TChannelOutput {
public:
    // Defaults leave the output connected and in 8-bit form, so a test sets only the field its
    // case varies.
    bool connected = true;
    bool use16bit = false;
    int tick = 0;
    Messages sent;
    std::vector<int> ticks;
    int slots = 0;  // output slots that reached a connected output

    bool Connected() override { return connected; }
    // Counts every call as one slot, so slots shows how often the clock asked for the mode;
    // NotConnectedNeverAsksForTheMode relies on this to show the mode is asked only at a slot of a
    // connected output.
    bool Use16Bit() override
    {
        ++slots;
        return use16bit;
    }
    // Keeps sent and ticks parallel: entry i of ticks is the tick in which message i arrived.
    void SendChannelValue(int32_t channel, int64_t value) override
    {
        sent.emplace_back(channel, value);
        ticks.push_back(tick);
    }
};

// The player's own tick, sending to a recording binding; the built-in day, stopped at 0, x1000.
struct Ticker {
    TPlayer player;
    RecordingBinding out;

    Ticker() { player.SetOutput(&out); }
    // The count goes up before the player ticks, so messages from the first call carry tick 1,
    // which the step formula (tick - 1) * 3 + channel in the output tests depends on.
    void Tick()
    {
        ++out.tick;
        player.Tick();
    }
};

TEST(TClock, StartsWithTheWindowDefaults)
{
    const TClock clock;
    // 86400000 ms is one day; 75 is the step on which the first output slot falls, as traced in
    // the output tests below.
    EXPECT_EQ(clock.daylength, 86400000u);
    EXPECT_EQ(clock.currenttime, 0u);
    EXPECT_FALSE(clock.isrunning);
    EXPECT_EQ(clock.sendcounter, 0);
    EXPECT_EQ(clock.senddivider, 75);
}

// One case of Advance: the clock set to start, running or not, advanced ticks times by speed, must
// end at expected.
struct AdvanceRow {
    const char* name;
    uint32_t start;
    bool running;
    uint32_t speed;
    int ticks;
    uint32_t expected;
};

// Gives each parameterised case its row name in test output and in the generated test name.
void PrintTo(const AdvanceRow& row, std::ostream* os) { *os << row.name; }

class AdvanceTest : public ::testing::TestWithParam<AdvanceRow> {};

TEST_P(AdvanceTest, MovesAndWrapsAtTheEndOfTheDay)
{
    const AdvanceRow& row = GetParam();
    TClock clock;
    clock.currenttime = row.start;
    clock.isrunning = row.running;
    // The speed is passed at every call, so each tick of a running clock adds exactly speed
    // milliseconds of model time.
    for (int k = 0; k < row.ticks; ++k) clock.Advance(row.speed);
    EXPECT_EQ(clock.currenttime, row.expected);
}

// The rows pin the end of the day: a time equal to the day length stays (86399000 + 1000 =
// 86400000), while one past it becomes 0 rather than carrying over (86399999 + 2 = 86400001 gives
// 0). So at x1000 the 86401st tick, from 86400000, wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, AdvanceTest,
    ::testing::Values(AdvanceRow{"OneTickAtX1000", 0, true, 1000, 1, 1000},
                      AdvanceRow{"X1000ReachesEndOfDay", 0, true, 1000, 86400, 86400000},
                      AdvanceRow{"X1000WrapsAfter86401Ticks", 0, true, 1000, 86401, 0},
                      AdvanceRow{"X1000FullCycleThenOneMore", 0, true, 1000, 86402, 1000},
                      AdvanceRow{"X10000PastEndBecomesZero", 86395000, true, 10000, 1, 0},
                      AdvanceRow{"X10Minimum", 0, true, 10, 3, 30},
                      AdvanceRow{"EqualToDayLengthStays", 86399000, true, 1000, 1, 86400000},
                      AdvanceRow{"OneBeyondDayLengthDropped", 86399999, true, 2, 1, 0},
                      AdvanceRow{"StoppedDoesNotMove", 23400000, false, 1000, 500, 23400000},
                      AdvanceRow{"StoppedAtEndOfDayStays", 86400000, false, 10000, 3, 86400000}),
    [](const ::testing::TestParamInfo<AdvanceRow>& info) { return std::string(info.param.name); });

TEST(TClock, SpeedChangedWhileRunningTakesEffectAtTheNextTick)
{
    TClock clock;
    clock.isrunning = true;
    clock.Advance(1000);
    clock.Advance(10);
    clock.Advance(10000);
    // 1000 + 10 + 10000 = 11010: each Advance uses only the speed it is given.
    EXPECT_EQ(clock.currenttime, 11010u);
}

// With three channels each tick is three steps, and step = (tick - 1) * 3 + channel. The first
// slot is step 75, tick 25 on channel 3; later slots are 74 apart, and as 74 leaves 2 over 3 the
// channel drops by one each time: 149 is tick 50 channel 2, 223 tick 75 channel 1, 297 tick 99
// channel 3.
TEST(OutputStep, FirstSlotIsStep75OnChannel3ThenEvery74StepsRotating)
{
    Ticker t;  // clock standing at 0
    const RecordingBinding& out = t.out;
    // 7400 ticks are 22200 steps: one slot at 75 and (22200 - 75) / 74 = 298 more, so 299 in all.
    for (int k = 0; k < 7400; ++k) t.Tick();

    ASSERT_GE(out.sent.size(), 4u);
    EXPECT_EQ(out.sent[0].first, 3);
    EXPECT_EQ(out.ticks[0], 25);
    EXPECT_EQ(out.sent[1].first, 2);
    EXPECT_EQ(out.ticks[1], 50);
    EXPECT_EQ(out.sent[2].first, 1);
    EXPECT_EQ(out.ticks[2], 75);
    EXPECT_EQ(out.sent[3].first, 3);
    EXPECT_EQ(out.ticks[3], 99);

    // Step number of each output: first 75, then exactly 74 apart; channels 3, 2, 1, ...
    ASSERT_EQ(out.sent.size(), 299u);
    int previous = 0;
    for (size_t k = 0; k < out.sent.size(); ++k) {
        SCOPED_TRACE(k);
        const int step = (out.ticks[k] - 1) * 3 + out.sent[k].first;
        EXPECT_EQ(step - previous, k == 0 ? 75 : 74);
        EXPECT_EQ(out.sent[k].first, 3 - static_cast<int>(k % 3));
        previous = step;
    }
}

// Four slots by tick 99, at ticks 25, 50, 75 and 99 as traced above; the built-in day at 0 gives 0
// on channels 1 to 3.
TEST(OutputStep, StandingClockAtMidnightSendsTheValuesOfMidnight)
{
    Ticker t;
    for (int k = 0; k < 99; ++k) t.Tick();
    EXPECT_EQ(t.out.sent, (Messages{{3, 0}, {2, 0}, {1, 0}, {3, 0}}));
}

// The counter keeps stepping while nothing is loaded, so a plug-in loaded at tick 30 gets the slot
// due at step 149, tick 50, not a fresh count from step 75.
TEST(OutputStep, CounterRunsWithoutPlugInAndPlugInJoinsWhereItStands)
{
    Ticker t;
    RecordingBinding& out = t.out;
    out.loaded = false;
    for (int k = 0; k < 25; ++k) t.Tick();
    EXPECT_TRUE(out.sent.empty());
    EXPECT_EQ(t.player.Clock().sendcounter, 1);  // the slot at step 75 passed and restarted the count
    for (int k = 0; k < 5; ++k) t.Tick();
    out.loaded = true;
    for (int k = 0; k < 50; ++k) t.Tick();
    ASSERT_EQ(out.sent.size(), 2u);
    EXPECT_EQ(out.sent[0].first, 2);  // step 149
    EXPECT_EQ(out.ticks[0], 50);
    EXPECT_EQ(out.sent[1].first, 1);  // step 223
    EXPECT_EQ(out.ticks[1], 75);
}

// 222 ticks are 666 steps; slots at 75 + 74 k fit up to k = 7 (593), so 8, the same as for a
// stopped clock: the speed moves the clock, not the slot rate.
TEST(OutputStep, RunningClockStillThrottled)
{
    Ticker t;
    t.player.Start();
    t.player.SetSpeed(10000);
    for (int k = 0; k < 222; ++k) t.Tick();
    // 666 steps hold the slots at steps 75 + 74 k for k = 0..7, whatever the speed.
    EXPECT_EQ(t.out.sent.size(), 8u);
}

// One OutputStep over N channels with only one channel set. The counter goes up one per channel, a
// slot falls when it reaches 75, and the slot's own step leaves it at 1: from 72 with N = 3, steps
// 73, 74, 75 put the slot on channel 3 and leave 1. Negative counters put the slot deep in a wide
// range: -180 + 255 = 75 lands on channel 255.
struct SlotRow {
    const char* name;
    int32_t counter;  // sendcounter before the step
    int N;
    int channel;      // channel whose value is set
    float value;
    bool use16bit;
    Messages expected;
    int32_t counterafter;
};

void PrintTo(const SlotRow& row, std::ostream* os) { *os << row.name; }

class OutputSlotTest : public ::testing::TestWithParam<SlotRow> {};

TEST_P(OutputSlotTest, SendsTheFormOfTheMode)
{
    const SlotRow& row = GetParam();
    TClock clock;
    clock.sendcounter = row.counter;
    TChannelValues cv{};
    cv[static_cast<size_t>(row.channel)] = row.value;
    RecordingOutput out;
    out.use16bit = row.use16bit;
    // One call walks all N channels once; the rows are set so that at most one slot falls inside
    // it.
    clock.OutputStep(row.N, cv, out);
    EXPECT_EQ(out.sent, row.expected);
    EXPECT_EQ(clock.sendcounter, row.counterafter);
}

// 8-bit values round to nearest with ties to even (62.5 to 62, 63.5 to 64). 16-bit sends channel c
// as 2c - 1 with the truncated whole part and 2c with the fraction times 256 truncated, so 63.5 on
// channel 2 gives 3 = 63 and 4 = 128. A 16-bit slot on channel 256 is spent with nothing sent,
// while 8-bit still sends it.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutputSlotTest,
    ::testing::Values(
        SlotRow{"NoSlotBeforeStep75", 0, 3, 3, 200.0f, false, {}, 3},
        SlotRow{"EightBit62_5TiesDown", 72, 3, 3, 62.5f, false, {{3, 62}}, 1},
        SlotRow{"EightBit63_5TiesUp", 72, 3, 3, 63.5f, false, {{3, 64}}, 1},
        SlotRow{"EightBit255", 72, 3, 3, 255.0f, false, {{3, 255}}, 1},
        SlotRow{"EightBit191", 72, 3, 3, 191.0f, false, {{3, 191}}, 1},
        SlotRow{"EightBitJustAboveHalf", 72, 3, 3, 62.5001f, false, {{3, 63}}, 1},
        SlotRow{"EightBitSlotOnChannel1", 74, 3, 1, 127.4f, false, {{1, 127}}, 3},
        SlotRow{"SixteenBit63_5OnChannel2", 73, 3, 2, 63.5f, true, {{3, 63}, {4, 128}}, 2},
        SlotRow{"SixteenBit255OnChannel1", 74, 3, 1, 255.0f, true, {{1, 255}, {2, 0}}, 3},
        SlotRow{"SixteenBitSmallFraction", 72, 3, 3, 127.00004f, true, {{5, 127}, {6, 0}}, 1},
        SlotRow{"SixteenBitLargeFraction", 72, 3, 3, 0.999f, true, {{5, 0}, {6, 255}}, 1},
        SlotRow{"SixteenBitChannel255Last", -180, 255, 255, 12.25f, true, {{509, 12}, {510, 64}}, 1},
        SlotRow{"SixteenBitChannel256UsesSlotSendsNothing", -181, 256, 256, 12.25f, true, {}, 1},
        SlotRow{"EightBitChannel256Sent", -181, 256, 256, 12.25f, false, {{256, 12}}, 1},
        SlotRow{"EightBitChannel512", -437, 512, 512, 99.5f, false, {{512, 100}}, 1}),
    [](const ::testing::TestParamInfo<SlotRow>& info) { return std::string(info.param.name); });

TEST(OutputStep, SixteenBitSlotsAbove255AreUsedUp)
{
    TChannelValues cv{};
    // Each channel holds ch mod 256 plus a half, so a value shows its channel and every 8-bit send
    // is a tie: 75.5 goes to 76, and 297 mod 256 = 41, so 41.5 goes to 42.
    for (int ch = 1; ch <= DMXChannels; ++ch) cv[static_cast<size_t>(ch)] = static_cast<float>(ch % 256) + 0.5f;

    TClock eight;
    RecordingOutput out8;
    eight.OutputStep(512, cv, out8);
    // From counter 0 over 512 steps the slots fall on channels 75, 149, 223, 297, 371 and 445; the
    // next, 519, is past the end.
    EXPECT_EQ(out8.sent, (Messages{{75, 76}, {149, 150}, {223, 224}, {297, 42}, {371, 116}, {445, 190}}));

    TClock sixteen;
    RecordingOutput out16;
    out16.use16bit = true;
    sixteen.OutputStep(512, cv, out16);
    // The same six slots, but only channels up to 255 send, as pairs 2c - 1 and 2c; the slots on
    // 297, 371 and 445 send nothing yet are still counted, as slots shows.
    EXPECT_EQ(out16.sent, (Messages{{149, 75}, {150, 128}, {297, 149}, {298, 128}, {445, 223}, {446, 128}}));
    EXPECT_EQ(out16.slots, 6);

    // Both forms leave the counter in the same place: the next slot is channel 7.
    EXPECT_EQ(eight.sendcounter, 68);
    EXPECT_EQ(sixteen.sendcounter, 68);
    RecordingOutput next;
    next.use16bit = true;
    // After channel 445 the counter was 1 and reached 68 at 512; seven more steps make 75 on
    // channel 7, whose 7.5 gives 13 = 7 and 14 = 128.
    sixteen.OutputStep(512, cv, next);
    ASSERT_GE(next.sent.size(), 2u);
    EXPECT_EQ(next.sent[0], Message(13, 7));
    EXPECT_EQ(next.sent[1], Message(14, 128));
}

TEST(OutputStep, ModeIsReadAfreshAtEachOutput)
{
    Ticker t;
    t.player.SetTime(25200000);  // 07:00: 191.0, 63.5, 63.5
    const RecordingBinding& out = t.out;
    for (int k = 0; k < 25; ++k) t.Tick();
    // Tick 25's slot is channel 3 in 8-bit form: 63.5 rounds to 64.
    EXPECT_EQ(out.sent, (Messages{{3, 64}}));
    t.player.SetUse16Bit(true);
    for (int k = 0; k < 50; ++k) t.Tick();
    // Ticks 50 and 75 take channels 2 and 1 in 16-bit form, a pair each; tick 99 is channel 3
    // again, back in 8-bit form, so each slot follows the flag as it stands then.
    EXPECT_EQ(out.sent, (Messages{{3, 64}, {3, 63}, {4, 128}, {1, 191}, {2, 0}}));
    t.player.SetUse16Bit(false);
    for (int k = 0; k < 24; ++k) t.Tick();
    EXPECT_EQ(out.sent.back(), Message(3, 64));
    EXPECT_EQ(out.sent.size(), 6u);
}

TEST(OutputStep, NotConnectedNeverAsksForTheMode)
{
    TClock clock;
    TChannelValues cv{};
    RecordingOutput out;
    out.connected = false;
    // 1000 calls of three steps pass many slot points; slots stays 0 because the mode is never
    // asked while disconnected.
    for (int k = 0; k < 1000; ++k) clock.OutputStep(3, cv, out);
    EXPECT_EQ(out.slots, 0);
    EXPECT_TRUE(out.sent.empty());
}

// The expected count is the largest channel in any entry, raised to 3 and capped at 512, as the
// rows for zero, 600 and 65535 show.
struct CountRow {
    const char* name;
    std::vector<uint16_t> channels;  // one entry per three channels
    int expected;
};

void PrintTo(const CountRow& row, std::ostream* os) { *os << row.name; }

class ChannelCountTest : public ::testing::TestWithParam<CountRow> {};

TEST_P(ChannelCountTest, LargestChannelAtLeast3AtMost512)
{
    TTimeEntries entries;
    const auto& c = GetParam().channels;
    // Only whole triples make an entry, so one or two values left at the end would be ignored.
    for (size_t k = 0; k + 2 < c.size(); k += 3) {
        TTimeEntry e;
        e.channel[0] = c[k];
        e.channel[1] = c[k + 1];
        e.channel[2] = c[k + 2];
        entries.push_back(e);
    }
    EXPECT_EQ(ChannelCount(entries), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChannelCountTest,
                         ::testing::Values(CountRow{"Empty", {}, 3},
                                           CountRow{"DefaultChannels", {1, 2, 3, 1, 2, 3}, 3},
                                           CountRow{"ZeroChannels", {0, 0, 0}, 3},
                                           CountRow{"HighestInAnyColour", {1, 2, 3, 9, 4, 5}, 9},
                                           CountRow{"Channel512", {512, 1, 1}, 512},
                                           CountRow{"BeyondDMXBounded", {1, 600, 3}, 512},
                                           CountRow{"MaxUint16Bounded", {65535, 1, 1}, 512}),
                         [](const ::testing::TestParamInfo<CountRow>& info) { return std::string(info.param.name); });

TEST(ChannelCount, DefaultScheduleIsThree)
{
    EXPECT_EQ(ChannelCount(CreateDefaultTimeEntries()), 3);
}

struct FormRow {
    const char* name;
    float v;
    int64_t coarse, fine;
};

void PrintTo(const FormRow& row, std::ostream* os) { *os << row.name; }

class SixteenBitFormTest : public ::testing::TestWithParam<FormRow> {};

TEST_P(SixteenBitFormTest, CoarseAndFine)
{
    EXPECT_EQ(CoarseValue(GetParam().v), GetParam().coarse);
    EXPECT_EQ(FineValue(GetParam().v), GetParam().fine);
}

// Fine truncates: 1.99f leaves 0.99 * 256 = 253.44, so 253; 254.999f leaves about 255.7, so 255;
// 127.00004f leaves about 0.01, so 0.
INSTANTIATE_TEST_SUITE_P(Rows, SixteenBitFormTest,
                         ::testing::Values(FormRow{"Zero", 0.0f, 0, 0},
                                           FormRow{"Half", 63.5f, 63, 128},
                                           FormRow{"Whole255", 255.0f, 255, 0},
                                           FormRow{"Quarter", 12.25f, 12, 64},
                                           FormRow{"FineTruncatesNotRounds", 1.99f, 1, 253},
                                           FormRow{"AlmostWhole", 254.999f, 254, 255},
                                           FormRow{"TinyFraction", 127.00004f, 127, 0}),
                         [](const ::testing::TestParamInfo<FormRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivo
