// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// The channels are int32_t so that rows can pass values outside 0..255 and negative values.
struct MakeColorRow {
    const char* name;
    int32_t r, g, b;
    uint32_t expected;
};

void PrintTo(const MakeColorRow& row, std::ostream* os) { *os << row.name; }

class MakeColorTest : public ::testing::TestWithParam<MakeColorRow> {};

TEST_P(MakeColorTest, PacksRedLowGreenMiddleBlueHigh)
{
    const MakeColorRow& row = GetParam();
    EXPECT_EQ(MakeColor(row.r, row.g, row.b), row.expected);
}

// Each channel keeps only its low eight bits before it is shifted into place. 300 becomes 44 and
// green -1 becomes 255, so 255 * 256 + 44 = 65324. Orange is 255 + 127 * 256 = 32767, blue 0x1234
// keeps only 0x34, and INT32_MIN has a zero low byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, MakeColorTest,
    ::testing::Values(MakeColorRow{"Black", 0, 0, 0, 0x000000u},
                      MakeColorRow{"Orange_255_127_0", 255, 127, 0, 32767u},
                      MakeColorRow{"DarkBlue_0_0_127", 0, 0, 127, 8323072u},
                      MakeColorRow{"White", 255, 255, 255, 0xFFFFFFu},
                      MakeColorRow{"Purple_127_0_127", 127, 0, 127, 0x7F007Fu},
                      MakeColorRow{"Red256WrapsToZero", 256, 0, 0, 0u},
                      MakeColorRow{"Red300GreenMinus1Wrap", 300, -1, 0, 65324u},
                      MakeColorRow{"BlueMinus1IsFF", 0, 0, -1, 0xFF0000u},
                      MakeColorRow{"LargeBlueKeepsTopByteZero", 0, 0, 0x1234, 0x340000u},
                      MakeColorRow{"Int32Min", INT32_MIN, INT32_MIN, INT32_MIN, 0u}),
    [](const ::testing::TestParamInfo<MakeColorRow>& info) { return std::string(info.param.name); });

TEST(SplitColor, IgnoresTheTopByte)
{
    // Each top value is ORed above 0x7F00FF, whose low byte 0xFF is red and whose high byte 0x7F
    // is blue.
    for (uint32_t top : {0x01u, 0x20u, 0x80u, 0xFFu}) {
        // Names the failing top byte in the output, since one test covers all four.
        SCOPED_TRACE(top);
        uint8_t r = 0, g = 0, b = 0;
        SplitColor((top << 24) | 0x7F00FFu, r, g, b);
        EXPECT_EQ(r, 255);
        EXPECT_EQ(g, 0);
        EXPECT_EQ(b, 127);
    }
}

TEST(SplitColor, AutomaticChooserValueIsBlack)
{
    // The outputs start at 1 rather than 0, so the test also fails if SplitColor leaves them
    // unwritten.
    uint8_t r = 1, g = 1, b = 1;
    SplitColor(0x20000000u, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
}

// The test tries all 16,777,216 colours. It counts mismatches but reports only the first five, to
// keep a broken packing from flooding the output.
TEST(SplitColor, GivesBackWhatMakeColorPackedForEveryColour)
{
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                uint8_t sr = 0, sg = 0, sb = 0;
                SplitColor(MakeColor(r, g, b), sr, sg, sb);
                if (sr != r || sg != g || sb != b) {
                    if (mismatches++ < 5) ADD_FAILURE() << "round trip of " << r << "," << g << "," << b;
                }
            }
    EXPECT_EQ(mismatches, 0);
}

struct TimeTextRow {
    const char* name;
    int32_t ms;
    const char* expected;
};

void PrintTo(const TimeTextRow& row, std::ostream* os) { *os << row.name; }

class MSecToTimeTextTest : public ::testing::TestWithParam<TimeTextRow> {};

// Hours are not padded, minutes and seconds are padded to two digits, and the text always ends
// with a space.
TEST_P(MSecToTimeTextTest, FormatsHoursMinutesSeconds)
{
    EXPECT_EQ(MSecToTimeText(GetParam().ms), GetParam().expected);
}

// Each part truncates toward zero. In 45296789, 12 h takes 43200000, 34 min takes 2040000, 56 s
// takes 56000, and the remaining 789 ms are dropped. -61000 gives -1 min and -1 s without padding,
// while -999 truncates to all zeros.
INSTANTIATE_TEST_SUITE_P(
    Rows, MSecToTimeTextTest,
    ::testing::Values(TimeTextRow{"Midnight", 0, "0h 00min 00s "},
                      TimeTextRow{"MillisecondsDroppedNotCarried", 3599999, "0h 59min 59s "},
                      TimeTextRow{"TwelveThirtyFourFiftySix", 45296789, "12h 34min 56s "},
                      TimeTextRow{"EndOfDay", 86400000, "24h 00min 00s "},
                      TimeTextRow{"SevenOClock", 25200000, "7h 00min 00s "},
                      TimeTextRow{"OneHourOneMinuteOneSecond", 3661000, "1h 01min 01s "},
                      TimeTextRow{"TenMinutesTenSeconds", 610000, "0h 10min 10s "},
                      TimeTextRow{"HoursAreNotWrapped", 360000000, "100h 00min 00s "},
                      TimeTextRow{"NegativePartsNotPadded", -61000, "0h -1min -1s "},
                      TimeTextRow{"NegativeHour", -3600000, "-1h 00min 00s "},
                      TimeTextRow{"NegativeElevenMinutes", -660000, "0h -11min 00s "},
                      TimeTextRow{"NegativeUnderOneSecond", -999, "0h 00min 00s "}),
    [](const ::testing::TestParamInfo<TimeTextRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivo
