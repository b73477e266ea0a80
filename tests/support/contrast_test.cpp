// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/contrast.h"

#include "support/functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace lumivo {
namespace {

struct TextRow {
    const char* name;
    uint32_t background;  // packed, red in the lowest byte
    uint32_t text;
    double ratio;  // contrast of that text on the background
};

void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class ReadableTextTest : public ::testing::TestWithParam<TextRow> {};

// Beyond the chosen colour and its ratio within 0.001, the test asks that the other of TextBlack
// and TextWhite scores strictly lower, so a background where both tie could not be a row.
TEST_P(ReadableTextTest, PicksTheStrongerContrast)
{
    const TextRow& row = GetParam();
    EXPECT_EQ(ReadableTextColor(row.background), row.text);
    EXPECT_NEAR(ContrastRatio(row.background, row.text), row.ratio, 0.001);
    // The other choice really is the weaker one.
    const uint32_t other = row.text == TextBlack ? TextWhite : TextBlack;
    EXPECT_LT(ContrastRatio(row.background, other), row.ratio);
}

// For grey 117 the relative luminance is about 0.178, giving white 1.05/0.228 ≈ 4.61 against black
// 0.228/0.05 ≈ 4.56. For grey 118 it is about 0.181, giving white ≈ 4.54 and black ≈ 4.62, so the
// choice flips between them. Black and white give (1 + 0.05)/(0 + 0.05) = 21.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadableTextTest,
    ::testing::Values(TextRow{"Black", MakeColor(0, 0, 0), TextWhite, 21.0},
                      TextRow{"White", MakeColor(255, 255, 255), TextBlack, 21.0},
                      // "Automatisch" (0x20000000) is black to the engine, so white text.
                      TextRow{"AutomaticTopByteIgnored", 0x20000000u, TextWhite, 21.0},
                      TextRow{"NachtDarkBlue", MakeColor(0, 0, 127), TextWhite, 16.074},
                      TextRow{"SonnenaufgangOrange", MakeColor(255, 127, 0), TextBlack, 8.288},
                      TextRow{"PureBlue", MakeColor(0, 0, 255), TextWhite, 8.592},
                      TextRow{"PureRed", MakeColor(255, 0, 0), TextBlack, 5.252},
                      TextRow{"PureGreen", MakeColor(0, 255, 0), TextBlack, 15.304},
                      TextRow{"Brown", MakeColor(0x99, 0x33, 0x00), TextWhite, 7.426},
                      TextRow{"LightBlueJustWhite", MakeColor(0x33, 0x66, 0xFF), TextWhite, 4.682},
                      // The grey where the choice turns: 117 still white, 118 black.
                      TextRow{"Grey117", MakeColor(117, 117, 117), TextWhite, 4.608},
                      TextRow{"Grey118", MakeColor(118, 118, 118), TextBlack, 4.623}),
    [](const ::testing::TestParamInfo<TextRow>& info) { return std::string(info.param.name); });

struct LuminanceRow {
    const char* name;
    uint32_t color;
    double luminance;
};

void PrintTo(const LuminanceRow& row, std::ostream* os) { *os << row.name; }

class LuminanceTest : public ::testing::TestWithParam<LuminanceRow> {};

// The expected values are held to 0.00001, tighter than the 0.001 used for ratios.
TEST_P(LuminanceTest, WeighsLinearLight)
{
    EXPECT_NEAR(RelativeLuminance(GetParam().color), GetParam().luminance, 0.00001);
}

// Each pure primary linearises to 1 and so yields its own weight, and the three weights sum to 1,
// so a grey's luminance equals its per-channel value. For 128: ((128/255 + 0.055)/1.055)^2.4 ≈
// 0.21586. 0xFF0000FF has 0xFF in its lowest, red byte, so it scores as pure red.
INSTANTIATE_TEST_SUITE_P(
    Rows, LuminanceTest,
    ::testing::Values(LuminanceRow{"Black", MakeColor(0, 0, 0), 0.0},
                      LuminanceRow{"White", MakeColor(255, 255, 255), 1.0},
                      LuminanceRow{"Red", MakeColor(255, 0, 0), 0.2126},
                      LuminanceRow{"Green", MakeColor(0, 255, 0), 0.7152},
                      LuminanceRow{"Blue", MakeColor(0, 0, 255), 0.0722},
                      // Below the sRGB knee the curve is linear: 10/255/12.92 for each part.
                      LuminanceRow{"DarkGreyLinearPart", MakeColor(10, 10, 10), 0.0030353},
                      LuminanceRow{"MidGrey", MakeColor(128, 128, 128), 0.21586},
                      LuminanceRow{"TopByteIgnored", 0xFF0000FFu, 0.2126}),
    [](const ::testing::TestParamInfo<LuminanceRow>& info) { return std::string(info.param.name); });

// This covers the ratio on its own: one low real case, and the exact results for identical and for
// swapped colours.
TEST(ContrastRatio, InvertedOrangeIsBarelyReadable)
{
    // The old item painting: orange with its inverted colour as text.
    EXPECT_NEAR(ContrastRatio(MakeColor(255, 127, 0), MakeColor(0, 128, 255)), 1.498, 0.001);
    // Identical colours give the same luminance above and below the fraction, so the ratio is
    // exactly 1.
    EXPECT_DOUBLE_EQ(ContrastRatio(MakeColor(1, 2, 3), MakeColor(1, 2, 3)), 1.0);
    // Swapping the arguments must not change the ratio, so the lighter colour always ends up as
    // the numerator.
    EXPECT_DOUBLE_EQ(ContrastRatio(MakeColor(255, 127, 0), MakeColor(0, 0, 127)),
                     ContrastRatio(MakeColor(0, 0, 127), MakeColor(255, 127, 0)));
}

}  // namespace
}  // namespace lumivo
