// SPDX-License-Identifier: GPL-3.0-or-later
// Lamp groups of any shape: several RGB lamps in one group take the colour each, and
// single-colour lamps take its brightness, the largest of red, green and blue.
#include "engine/sceneeval.h"
#include "engine/statusdisplay.h"
#include "schedule/schedule.h"
#include "support/functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lumivo {
namespace {

TTimeEntry Group(uint32_t start, uint32_t color, uint32_t fade, std::vector<uint16_t> channels, TLampKind kind)
{
    return TTimeEntry{.name = "G", .starttime = start, .color = color, .channel = std::move(channels),
                      .fadeintime = fade, .kind = kind, .effect = {}};
}

TChannelValues Eval(const TTimeEntries& entries, uint32_t t)
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    TChannelValues cv{};
    CalcDMXValues(sorted, t, cv);
    return cv;
}

struct KindRow {
    uint32_t color;
    uint8_t brightness;
};

TEST(LampKind, SingleLampsTakeTheLargestOfRedGreenAndBlue)
{
    for (const KindRow row : {KindRow{MakeColor(200, 150, 100), 200}, KindRow{MakeColor(10, 250, 30), 250},
                              KindRow{MakeColor(0, 0, 127), 127}, KindRow{0, 0}, KindRow{0xFFFFFF, 255}}) {
        const TChannelValues cv = Eval({Group(0, row.color, 0, {10, 11, 12, 30}, TLampKind::Single)}, 1);
        for (size_t ch : {10u, 11u, 12u, 30u}) EXPECT_EQ(cv[ch], row.brightness) << ch;
        EXPECT_EQ(cv[13], 0.0f);
        EXPECT_EQ(cv[29], 0.0f);
    }
}

TEST(LampKind, EveryRgbLampOfAGroupTakesTheColour)
{
    const TChannelValues cv = Eval({Group(0, MakeColor(1, 2, 3), 0, {4, 5, 6, 10, 11, 12, 7, 8, 9}, TLampKind::Rgb)}, 1);
    for (size_t first : {4u, 7u, 10u}) {
        EXPECT_EQ(cv[first], 1);
        EXPECT_EQ(cv[first + 1], 2);
        EXPECT_EQ(cv[first + 2], 3);
    }
}

TEST(LampKind, ASingleLampFadesItsBrightness)
{
    // From dark to a warm white whose brightness is 240, half way after 30 minutes.
    const TTimeEntries entries = {Group(0, 0, 0, {20, 21}, TLampKind::Single),
                                  Group(3600000, MakeColor(240, 180, 90), 3600000, {20, 21}, TLampKind::Single)};
    EXPECT_FLOAT_EQ(Eval(entries, 5400000)[20], 120.0f);
    EXPECT_FLOAT_EQ(Eval(entries, 5400000)[21], 120.0f);
    // The swatch and preview of a single lamp show its brightness as grey.
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    const TLampGroup lamp = FirstLamp(entries[1]);
    EXPECT_EQ(lamp, (TLampGroup{20, 20, 20}));
    EXPECT_EQ(CalcGroupColor(sorted, 7300000, lamp), MakeColor(240, 240, 240));
    EXPECT_EQ(SwatchColor(Eval(entries, 5400000), lamp), MakeColor(120, 120, 120));
}

}  // namespace
}  // namespace lumivo
