// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sceneeval.h"

#include "schedule/schedule.h"
#include "support/functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// Builds a test entry named "E" plus its start time, with the given colour and fade-in time; red,
// green and blue go to channels 1, 2 and 3 unless other channels are passed.
TTimeEntry Entry(uint32_t start, int r, int g, int b, uint32_t fade, uint16_t c1 = 1, uint16_t c2 = 2, uint16_t c3 = 3)
{
    TTimeEntry e;
    e.name = std::string(1, 'E').append(std::to_string(start));
    e.starttime = start;
    e.color = MakeColor(r, g, b);
    e.channel[0] = c1;
    e.channel[1] = c2;
    e.channel[2] = c3;
    e.fadeintime = fade;
    return e;
}

// Runs the default entries through UpdateSortedTimeEntries so the rows see the same order the
// player would evaluate.
TTimeEntries DefaultSorted()
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(CreateDefaultTimeEntries(), sorted);
    return sorted;
}

TChannelValues Filled(float v)
{
    TChannelValues cv;
    cv.fill(v);
    return cv;
}

struct EvalRow {
    const char* name;
    TTimeEntries sorted;  // given in the order the evaluation walks
    uint32_t t;
    float r, g, b;        // channelvalue[1..3]
    // With 0 the row is checked with exact float equality, so the expected values must be the
    // exact results of the blend.
    float tolerance;      // 0: exact
    uint32_t color;       // CalcCurrentColor(t)
};

void PrintTo(const EvalRow& row, std::ostream* os) { *os << row.name; }

class SceneEvalTest : public ::testing::TestWithParam<EvalRow> {};

TEST_P(SceneEvalTest, ChannelValuesAndColour)
{
    const EvalRow& row = GetParam();
    // Every channel starts at -7 so a channel that CalcDMXValues leaves unwritten shows up as a
    // failure instead of passing by chance.
    TChannelValues cv = Filled(-7.0f);  // stale values must all be overwritten
    CalcDMXValues(row.sorted, row.t, cv);
    if (row.tolerance == 0.0f) {
        EXPECT_EQ(cv[1], row.r);
        EXPECT_EQ(cv[2], row.g);
        EXPECT_EQ(cv[3], row.b);
    } else {
        EXPECT_NEAR(cv[1], row.r, row.tolerance);
        EXPECT_NEAR(cv[2], row.g, row.tolerance);
        EXPECT_NEAR(cv[3], row.b, row.tolerance);
    }
    // Rows only use channels 1 to 3, so every later channel must be cleared to 0; cv is indexed
    // from 1 up to DMXChannels inclusive.
    for (int ch = 4; ch <= DMXChannels; ++ch) ASSERT_EQ(cv[static_cast<size_t>(ch)], 0.0f) << "channel " << ch;
    // The preview colour is checked against the same time, so channel values and colour must agree
    // on which entries count as started, fading or complete.
    EXPECT_EQ(CalcCurrentColor(row.sorted, row.t), row.color);
}

// Two fades at once: F1 (1000 ms, green, 10 s) and F2 (2000 ms, blue, 4 s) after a complete red.
TTimeEntries TwoFades()
{
    // At 4000 ms F1 is at p = 0.3 and F2 at p = 0.5; F2 blends from the complete red, not from F1,
    // giving red 100 × 0.5 = 50, green 0 and blue 200 × 0.5 = 100; at 1500 ms only F1 runs at p =
    // 0.05, giving red 95 and green 10.
    return {Entry(0, 100, 0, 0, 0), Entry(1000, 0, 200, 0, 10000), Entry(2000, 0, 0, 200, 4000)};
}

// The rows pin down the walk's edge cases: an entry at its own start has p = 0 and is not yet
// complete, so its base shows until 1 ms later; a start beyond the end of the day (86400000) is
// skipped while the walk goes on; before the first start the previous day's state continues; a
// colour's top byte is ignored; and .5 results round to the even byte, e.g. 62.5 to 62 and 63.5 to
// 64.
INSTANTIATE_TEST_SUITE_P(
    Rows, SceneEvalTest,
    ::testing::Values(
        EvalRow{"EmptyScheduleAtZero", {}, 0, 0, 0, 0, 0, 0},
        EvalRow{"EmptyScheduleAtNoon", {}, 43200000, 0, 0, 0, 0, 0},
        EvalRow{"Default_0_NightAtProgressZero", DefaultSorted(), 0, 0, 0, 0, 0, 0},
        EvalRow{"Default_1_NightComplete", DefaultSorted(), 1, 0, 0, 127, 0, MakeColor(0, 0, 127)},
        EvalRow{"Default_0330_DawnStartsFromNight", DefaultSorted(), 12600000, 0, 0, 127, 0, MakeColor(0, 0, 127)},
        EvalRow{"Default_0500_DawnHalfWay", DefaultSorted(), 18000000, 63.5f, 0, 127, 0, MakeColor(64, 0, 127)},
        // 03:30 fade ends exactly now (p = 1, not complete); sunrise starts at p = 0 from the night.
        EvalRow{"Default_0630_ShowsNightBase", DefaultSorted(), 23400000, 0, 0, 127, 0, MakeColor(0, 0, 127)},
        EvalRow{"Default_0630_001_DawnIsBase", DefaultSorted(), 23400001, 127, 0, 127, 0.001f,
                MakeColor(127, 0, 127)},
        EvalRow{"Default_0700_SunriseHalfWay", DefaultSorted(), 25200000, 191.0f, 63.5f, 63.5f, 0,
                MakeColor(191, 64, 64)},
        EvalRow{"Default_0730_DayStartsFromDawn", DefaultSorted(), 27000000, 127, 0, 127, 0, MakeColor(127, 0, 127)},
        EvalRow{"Default_0800_Day", DefaultSorted(), 28800001, 255, 255, 255, 0, 0xFFFFFF},
        EvalRow{"Default_1730_EveningNightStartsFromDay", DefaultSorted(), 63000000, 255, 255, 255, 0, 0xFFFFFF},
        EvalRow{"Default_1830_NightHalfWayFromDusk", DefaultSorted(), 66600000, 127.5f, 63.5f, 63.5f, 0,
                MakeColor(128, 64, 64)},
        EvalRow{"Default_EndOfDayNightHolds", DefaultSorted(), 86400000, 0, 0, 127, 0, MakeColor(0, 0, 127)},
        EvalRow{"TwoFadesLaterBlendsFromLastComplete", TwoFades(), 4000, 50, 0, 100, 0, MakeColor(50, 0, 100)},
        EvalRow{"TwoFadesEarlierAloneBeforeLaterStarts", TwoFades(), 1500, 95, 10, 0, 0, MakeColor(95, 10, 0)},
        EvalRow{"EqualStartsCompleteEarlierIsBase",
                {Entry(1000, 10, 20, 30, 0), Entry(1000, 200, 100, 50, 2000)}, 2000, 105, 60, 40, 0,
                MakeColor(105, 60, 40)},
        EvalRow{"EqualStartsLaterWinsWhenComplete",
                {Entry(1000, 10, 20, 30, 0), Entry(1000, 200, 100, 50, 0)}, 2000, 200, 100, 50, 0,
                MakeColor(200, 100, 50)},
        EvalRow{"EqualStartsLaterCompleteOverridesFading",
                {Entry(1000, 200, 100, 50, 2000), Entry(1000, 10, 20, 30, 0)}, 2000, 10, 20, 30, 0,
                MakeColor(10, 20, 30)},
        EvalRow{"StartWithZeroFadeShowsBase", {Entry(0, 0, 0, 90, 0), Entry(5000, 200, 0, 0, 0)}, 5000, 0, 0, 90,
                0, MakeColor(0, 0, 90)},
        EvalRow{"ZeroFadeCompleteOneMsLater", {Entry(0, 0, 0, 90, 0), Entry(5000, 200, 0, 0, 0)}, 5001, 200, 0, 0, 0,
                MakeColor(200, 0, 0)},
        EvalRow{"FadeEndingNowShowsOwnColour", {Entry(1000, 200, 0, 0, 1000)}, 2000, 200, 0, 0, 0,
                MakeColor(200, 0, 0)},
        EvalRow{"FadeEndingNowIsNoBaseYet", {Entry(1000, 200, 0, 0, 1000), Entry(2000, 0, 0, 0, 1000)}, 2000, 0, 0, 0,
                0, 0},
        EvalRow{"FadeEndedIsBase", {Entry(1000, 200, 0, 0, 1000), Entry(2000, 0, 0, 0, 1000)}, 2001, 199.8f, 0, 0,
                0.0001f, MakeColor(200, 0, 0)},
        EvalRow{"NotStartedSkippedWalkGoesOn",
                {Entry(0, 10, 10, 10, 0), Entry(90000000, 99, 99, 99, 0), Entry(500, 40, 50, 60, 0)}, 1000, 40, 50,
                60, 0, MakeColor(40, 50, 60)},
        EvalRow{"StartAfterDayNeverStarts", {Entry(0, 10, 10, 10, 0), Entry(90000000, 99, 99, 99, 0)}, 86400000, 10,
                10, 10, 0, MakeColor(10, 10, 10)},
        EvalRow{"NegativeHourStartNeverStarts", {Entry(0, 10, 10, 10, 0), Entry(4291367296u, 99, 99, 99, 0)},
                86400000, 10, 10, 10, 0, MakeColor(10, 10, 10)},
        EvalRow{"BeforeFirstStartTheDayBeforeGoesOn", {Entry(3600000, 255, 255, 255, 0)}, 3599999, 255, 255, 255,
                0, 0xFFFFFF},
        EvalRow{"TopByteOfColourIgnored",
                {[] {
                    TTimeEntry e = Entry(0, 0, 0, 0, 0);
                    e.color = 0x20000000u;
                    return e;
                }()},
                10, 0, 0, 0, 0, 0},
        EvalRow{"RoundTiesToEvenDown", {Entry(0, 125, 1, 5, 1000)}, 500, 62.5f, 0.5f, 2.5f, 0, MakeColor(62, 0, 2)},
        EvalRow{"RoundTiesToEvenUp", {Entry(0, 127, 3, 7, 1000)}, 500, 63.5f, 1.5f, 3.5f, 0, MakeColor(64, 2, 4)}),
    [](const ::testing::TestParamInfo<EvalRow>& info) { return std::string(info.param.name); });

TEST(CalcDMXValues, EmptyScheduleClearsAll512Channels)
{
    TChannelValues cv = Filled(42.0f);
    CalcDMXValues({}, 1000, cv);
    // All channels from 1 to DMXChannels must drop from 42 to 0 when no entry exists.
    for (int ch = 1; ch <= DMXChannels; ++ch) ASSERT_EQ(cv[static_cast<size_t>(ch)], 0.0f) << "channel " << ch;
}

TEST(CalcDMXValues, ValuesGoToTheEntrysChannels)
{
    TChannelValues cv = Filled(9.0f);
    CalcDMXValues({Entry(0, 10, 20, 30, 0, 4, 5, 512)}, 1, cv);
    for (int ch = 1; ch <= DMXChannels; ++ch) {
        // The entry's red, green and blue land on channels 4, 5 and 512; every other channel is
        // cleared.
        const float expected = ch == 4 ? 10.0f : ch == 5 ? 20.0f : ch == 512 ? 30.0f : 0.0f;
        ASSERT_EQ(cv[static_cast<size_t>(ch)], expected) << "channel " << ch;
    }
    // The colour ignores channel numbers.
    EXPECT_EQ(CalcCurrentColor({Entry(0, 10, 20, 30, 0, 4, 5, 512)}, 1), MakeColor(10, 20, 30));
}

TEST(CalcDMXValues, SameChannelForTwoColoursLaterColourWins)
{
    TChannelValues cv{};
    // Complete: red and green both on channel 1, green wins.
    CalcDMXValues({Entry(0, 10, 20, 30, 0, 1, 1, 3)}, 1, cv);
    EXPECT_EQ(cv[1], 20.0f);
    EXPECT_EQ(cv[2], 0.0f);
    EXPECT_EQ(cv[3], 30.0f);
    // Fading from a complete base: green's blend lands on channel 1 last.
    CalcDMXValues({Entry(0, 100, 100, 100, 0), Entry(1000, 200, 0, 50, 1000, 1, 1, 3)}, 1500, cv);
    EXPECT_EQ(cv[1], 50.0f);
    EXPECT_EQ(cv[2], 100.0f);
    EXPECT_EQ(cv[3], 75.0f);
}

// The base is kept per channel in the channel values, but as one colour in the preview.
TEST(SceneEval, BasePerChannelVersusOneBaseColour)
{
    // Channels 1 to 3 keep the base 100 from the first entry, while the preview's base is the
    // whole colour of the last complete entry, (50, 50, 50); at p = 0.5 the preview is (125, 25,
    // 25) but channel 1 is 150.
    const TTimeEntries sorted = {Entry(0, 100, 100, 100, 0), Entry(1000, 50, 50, 50, 0, 4, 5, 6),
                                 Entry(2000, 200, 0, 0, 2000)};
    TChannelValues cv{};
    CalcDMXValues(sorted, 3000, cv);
    EXPECT_EQ(cv[1], 150.0f);
    EXPECT_EQ(cv[2], 50.0f);
    EXPECT_EQ(cv[3], 50.0f);
    EXPECT_EQ(cv[4], 50.0f);
    EXPECT_EQ(cv[5], 50.0f);
    EXPECT_EQ(cv[6], 50.0f);
    EXPECT_EQ(CalcCurrentColor(sorted, 3000), MakeColor(125, 25, 25));
}

// The progress is stored as single precision and the blend is formed in extended precision.
// Each row below comes out differently if p is kept exact or the blend is done in float.
TEST(SceneEval, SunriseRedAtFourteenSecondsIsTheExactSingle)
{
    TChannelValues cv{};
    CalcDMXValues(DefaultSorted(), 23400000 + 14036, cv);
    EXPECT_EQ(cv[1], 0x1.fdff08p+6f);  // 127.499054; exact p would give 0x1.fdff0ap+6
}

struct RoundingRow {
    const char* name;
    int base;     // red of the complete entry before the fade
    int target;   // red of the fading entry
    uint32_t elapsed;
    int expected;
};

void PrintTo(const RoundingRow& row, std::ostream* os) { *os << row.name; }

class BlendRoundingTest : public ::testing::TestWithParam<RoundingRow> {};

TEST_P(BlendRoundingTest, ColourRoundsTheExtendedBlendOfTheSingleProgress)
{
    const RoundingRow& row = GetParam();
    // The fade lasts 3600000 ms, so p is elapsed / 3600000; for example 1800000 gives p = 0.5 and
    // 125 × 0.5 = 62.5.
    const TTimeEntries sorted = {Entry(0, row.base, 0, 0, 0), Entry(1000, row.target, 0, 0, 3600000)};
    uint8_t r = 0, g = 0, b = 0;
    // Only red is checked; green and blue stay 0 in both entries.
    SplitColor(CalcCurrentColor(sorted, 1000 + row.elapsed), r, g, b);
    EXPECT_EQ(r, row.expected);
}

// Each row's expected red holds only if p is rounded to a float before the blend, as the row
// comments show.
INSTANTIATE_TEST_SUITE_P(
    Rows, BlendRoundingTest,
    ::testing::Values(
        // p = 1/30 as a float is a little more: 8.50000044 rounds up, where exact 8.5 would go to even 8.
        RoundingRow{"OneThirtiethUpFromBlack", 0, 255, 120000, 9},
        // p = 0.1 as a float is a little more: 229.4999996 rounds down, where exact 229.5 would go to 230.
        RoundingRow{"OneTenthDownFromWhite", 255, 0, 360000, 229},
        RoundingRow{"HalfTieToEven", 0, 125, 1800000, 62}),
    [](const ::testing::TestParamInfo<RoundingRow>& info) { return std::string(info.param.name); });

TEST(SceneEval, LargeScheduleWalksToTheLastStartedEntry)
{
    TTimeEntries sorted;
    // Entry k starts at k × 86400 ms with red k % 256, so at 500 × 86400 + 1 the entry 500 is the
    // last complete one and its red is 500 − 256 = 244.
    for (uint32_t k = 0; k < 1000; ++k) sorted.push_back(Entry(k * 86400u, static_cast<int>(k % 256), 0, 0, 0));
    TChannelValues cv{};
    CalcDMXValues(sorted, 500u * 86400u + 1u, cv);
    EXPECT_EQ(cv[1], 500.0f - 256.0f);
    EXPECT_EQ(CalcCurrentColor(sorted, 500u * 86400u + 1u), MakeColor(500 - 256, 0, 0));
}

}  // namespace
}  // namespace lumivo
