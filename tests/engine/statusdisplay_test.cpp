// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/statusdisplay.h"

#include "schedule/schedule.h"
#include "support/functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace lumivo {
namespace {

// The default schedule in the sorted form that CalcPreview and CalcCurrentColor take;
// UpdateSortedTimeEntries fills its second argument.
TTimeEntries DefaultSorted()
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(CreateDefaultTimeEntries(), sorted);
    return sorted;
}

// Channel values are indexed by DMX channel number, so r, g and b go to 1, 2 and 3; every other
// index stays 0 from the value-initialisation.
TChannelValues Values(float r, float g, float b)
{
    TChannelValues cv{};
    cv[1] = r;
    cv[2] = g;
    cv[3] = b;
    return cv;
}

struct BarRow {
    const char* name;
    uint32_t currenttime;
    int position;
};

// Makes gtest show a failing row by its name instead of its bytes.
void PrintTo(const BarRow& row, std::ostream* os) { *os << row.name; }

class TimeBarPositionTest : public ::testing::TestWithParam<BarRow> {};

// Whole seconds, ties to even: 500 gives 0, 501 gives 1, 1500 and 2500 both give 2, 3500 gives 4;
// the result is held at 86399, so 86399500, 86400000 and the largest uint32_t all land on the last
// second.
TEST_P(TimeBarPositionTest, RoundsSecondsTiesToEvenWithinTheBar)
{
    EXPECT_EQ(TimeBarPosition(GetParam().currenttime), GetParam().position);
}

// The last argument names each instance after its row, so row names must be unique and fit in a
// test name.
INSTANTIATE_TEST_SUITE_P(Rows, TimeBarPositionTest,
                         ::testing::Values(BarRow{"Midnight", 0, 0},
                                           BarRow{"HalfSecondToEvenZero", 500, 0},
                                           BarRow{"JustOverHalfSecond", 501, 1},
                                           BarRow{"OneAndHalfToTwo", 1500, 2},
                                           BarRow{"TwoAndHalfToTwo", 2500, 2},
                                           BarRow{"ThreeAndHalfToFour", 3500, 4},
                                           BarRow{"SevenOClock", 25200000, 25200},
                                           BarRow{"LastSecond", 86399000, 86399},
                                           BarRow{"HalfPastLastSecondLimited", 86399500, 86399},
                                           BarRow{"EndOfDayLimited", 86400000, 86399},
                                           BarRow{"Largest32BitLimited", 4294967295u, 86399}),
                         [](const ::testing::TestParamInfo<BarRow>& info) { return std::string(info.param.name); });

struct LinesRow {
    const char* name;
    TChannelValues cv;
    bool use16bit;
    const char* line1;
    const char* line2;
    uint32_t swatch;
};

void PrintTo(const LinesRow& row, std::ostream* os) { *os << row.name; }

class ChannelLinesTest : public ::testing::TestWithParam<LinesRow> {};

TEST_P(ChannelLinesTest, LinesAndSwatch)
{
    const LinesRow& row = GetParam();
    EXPECT_EQ(ChannelValueLine1(row.cv, row.use16bit), row.line1);
    EXPECT_EQ(ChannelValueLine2(row.cv, row.use16bit), row.line2);
    EXPECT_EQ(SwatchColor(row.cv), row.swatch);
}

// In 16-bit mode line1 lists the whole values on channels 1, 3 and 5 and line2 the fraction times
// 256 on 2, 4 and 6, both cut: 63.5 gives 63 and 128, 1.99 gives 1 and 253 (from 253.44),
// 127.00004 gives 127 and 0. In 8-bit mode line2 is "...". The swatch rounds ties to even: 62.5 to
// 62, 254.5 to 254, 0.5 to 0, while 1.99 rounds to 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChannelLinesTest,
    ::testing::Values(
        LinesRow{"MidnightEightBit", Values(0, 0, 0), false, "DMX Ch1=0 Ch2=0 Ch3=0", "...", 0},
        LinesRow{"MidnightSixteenBit", Values(0, 0, 0), true, "DMX Ch1=0 Ch3=0 Ch5=0", "DMX Ch2=0 Ch4=0 Ch6=0", 0},
        // The 8-bit line truncates 63.5 to 63 where the output and the swatch round to 64.
        LinesRow{"SevenOClockEightBit", Values(191.0f, 63.5f, 63.5f), false, "DMX Ch1=191 Ch2=63 Ch3=63", "...",
                 MakeColor(191, 64, 64)},
        LinesRow{"SevenOClockSixteenBit", Values(191.0f, 63.5f, 63.5f), true, "DMX Ch1=191 Ch3=63 Ch5=63",
                 "DMX Ch2=0 Ch4=128 Ch6=128", MakeColor(191, 64, 64)},
        LinesRow{"DayEightBit", Values(255, 255, 255), false, "DMX Ch1=255 Ch2=255 Ch3=255", "...", 0xFFFFFF},
        LinesRow{"SwatchTiesToEven", Values(62.5f, 0.5f, 254.5f), true, "DMX Ch1=62 Ch3=0 Ch5=254",
                 "DMX Ch2=128 Ch4=128 Ch6=128", MakeColor(62, 0, 254)},
        LinesRow{"FineTruncates", Values(1.99f, 12.25f, 127.00004f), true, "DMX Ch1=1 Ch3=12 Ch5=127",
                 "DMX Ch2=253 Ch4=64 Ch6=0", MakeColor(2, 12, 127)}),
    [](const ::testing::TestParamInfo<LinesRow>& info) { return std::string(info.param.name); });

// Index 0 and index 4 hold values that must reach neither the line nor the swatch; only 1 to 3 are
// read.
TEST(ChannelValueLines, OnlyChannelsOneToThreeAreShown)
{
    TChannelValues cv = Values(1, 2, 3);
    cv[4] = 200;
    cv[0] = 99;
    EXPECT_EQ(ChannelValueLine1(cv, false), "DMX Ch1=1 Ch2=2 Ch3=3");
    EXPECT_EQ(SwatchColor(cv), MakeColor(1, 2, 3));
}

struct ColumnRow {
    const char* name;
    int x;
    uint32_t daylength;
    uint32_t t;
};

void PrintTo(const ColumnRow& row, std::ostream* os) { *os << row.name; }

class PreviewColumnTimeTest : public ::testing::TestWithParam<ColumnRow> {};

TEST_P(PreviewColumnTimeTest, SharesTheDayOver297Columns)
{
    // Column x starts at x * daylength / 297, rounded to the nearest millisecond: x = 1 gives
    // 290909.09, so 290909, and x = 296 gives 86109090.9, so 86109091; 5 * 297000 / 297 is exactly
    // 5000.
    EXPECT_EQ(PreviewColumnTime(GetParam().x, GetParam().daylength), GetParam().t);
}

INSTANTIATE_TEST_SUITE_P(Rows, PreviewColumnTimeTest,
                         ::testing::Values(ColumnRow{"Column0", 0, 86400000, 0},
                                           ColumnRow{"Column1", 1, 86400000, 290909},
                                           ColumnRow{"Column2RoundsDown", 2, 86400000, 581818},
                                           ColumnRow{"Column3RoundsUp", 3, 86400000, 872727},
                                           ColumnRow{"Column11Exact", 11, 86400000, 3200000},
                                           ColumnRow{"Column148", 148, 86400000, 43054545},
                                           ColumnRow{"Column296", 296, 86400000, 86109091},
                                           ColumnRow{"OtherDayLength", 5, 297000, 5000}),
                         [](const ::testing::TestParamInfo<ColumnRow>& info) { return std::string(info.param.name); });

TEST(CalcPreview, DefaultScheduleColumns)
{
    TPreviewColumns columns;
    // Every column starts with a value CalcPreview must overwrite, so a column it leaves alone
    // fails.
    columns.fill(0xDEADBEEF);
    CalcPreview(DefaultSorted(), 86400000, columns);
    EXPECT_EQ(columns[0], 0u);  // the night at 0 ms is still at progress 0
    // Column 1, at 290909 ms (00:04:50.909), already shows the full night blue.
    EXPECT_EQ(columns[1], MakeColor(0, 0, 127));
    // Column 87, 07:01:49.091: sunrise at p = 0.5303 from dawn (127, 0, 127).
    EXPECT_EQ(columns[87], MakeColor(195, 67, 60));
    // Column 100, 08:04:50.909: day.
    EXPECT_EQ(columns[100], 0xFFFFFFu);
    // The last column, at 86109091 ms (23:55:09.091), is back in night.
    EXPECT_EQ(columns[296], MakeColor(0, 0, 127));
}

TEST(CalcPreview, EveryColumnIsTheColourAtItsTime)
{
    const TTimeEntries sorted = DefaultSorted();
    TPreviewColumns columns;
    CalcPreview(sorted, 86400000, columns);
    // Each column must equal CalcCurrentColor at that column's PreviewColumnTime, so the preview
    // and the live colour share one calculation; ASSERT stops at the first mismatch.
    for (int x = 0; x < PreviewWidth; ++x)
        ASSERT_EQ(columns[static_cast<size_t>(x)], CalcCurrentColor(sorted, PreviewColumnTime(x, 86400000)))
            << "column " << x;
}

TEST(CalcPreview, EmptyScheduleIsBlack)
{
    TPreviewColumns columns;
    // Filled white so that an all-black result shows every column was written.
    columns.fill(0xFFFFFF);
    CalcPreview({}, 86400000, columns);
    for (int x = 0; x < PreviewWidth; ++x) ASSERT_EQ(columns[static_cast<size_t>(x)], 0u) << "column " << x;
}

}  // namespace
}  // namespace lumivo
