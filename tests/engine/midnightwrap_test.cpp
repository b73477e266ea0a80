// SPDX-License-Identifier: GPL-3.0-or-later
// The day wraps at midnight for each lamp group: before a group's first entry of the day it
// shows what it had reached at 24:00, and a fade past midnight goes on. Schedules with an
// entry at 00:00 on every group evaluate as a day of their own.
#include "engine/sceneeval.h"
#include "engine/statusdisplay.h"
#include "schedule/schedule.h"
#include "support/functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

namespace lumivo {
namespace {

constexpr uint32_t Min = 60 * 1000;
constexpr uint32_t H = 60 * Min;

TTimeEntry Entry(uint32_t start, uint32_t color, uint32_t fade, uint16_t first)
{
    return TTimeEntry{.name = "E",
                      .starttime = start,
                      .color = color,
                      .channel = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2)},
                      .fadeintime = fade,
                      .effect = {}};
}

TTimeEntries Sorted(const TTimeEntries& entries)
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    return sorted;
}

const uint32_t Warm = MakeColor(200, 150, 100);

// The built-in sky on 1-3; the houses on 7-9 only switched on at 19:30.
TTimeEntries HousesOnOnly()
{
    TTimeEntries e = CreateDefaultTimeEntries();
    e.push_back(Entry(19 * H + 30 * Min, Warm, 15 * Min, 7));
    return e;
}

// Street lamps on 4-6: on at 19:30 at once, a two-hour fade to dark from 23:00.
TTimeEntries LampsFadingPastMidnight()
{
    return {Entry(19 * H + 30 * Min, Warm, 0, 4), Entry(23 * H, 0, 2 * H, 4)};
}

struct WrapRow {
    const char* name;
    TTimeEntries entries;
    uint32_t t;
    uint16_t channel;
    float value;
};

void PrintTo(const WrapRow& row, std::ostream* os) { *os << row.name; }

class MidnightWrapTest : public ::testing::TestWithParam<WrapRow> {};

TEST_P(MidnightWrapTest, ValueOfTheChannel)
{
    const WrapRow& row = GetParam();
    TChannelValues cv{};
    CalcDMXValues(Sorted(row.entries), row.t, cv);
    EXPECT_FLOAT_EQ(cv[row.channel], row.value);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MidnightWrapTest,
    ::testing::Values(
        WrapRow{"HousesAtMidnightStillOn", HousesOnOnly(), 0, 7, 200},
        WrapRow{"HousesAt0300StillOn", HousesOnOnly(), 3 * H, 7, 200},
        WrapRow{"HousesAt1930FadeFromOnToOn", HousesOnOnly(), 19 * H + 37 * Min, 8, 150},
        WrapRow{"HousesAt2359On", HousesOnOnly(), 23 * H + 59 * Min, 9, 100},
        WrapRow{"SkyBesideTheHousesAsBuiltIn", HousesOnOnly(), 3 * H, 3, 127},
        WrapRow{"LampsAt2330AQuarterDown", LampsFadingPastMidnight(), 23 * H + 30 * Min, 4, 150},
        WrapRow{"LampsAtMidnightHalfDown", LampsFadingPastMidnight(), 0, 4, 100},
        WrapRow{"LampsAt0030FadeGoesOn", LampsFadingPastMidnight(), 30 * Min, 4, 50},
        WrapRow{"LampsAt0100FadeEnds", LampsFadingPastMidnight(), H, 5, 0},
        WrapRow{"LampsAt1200Dark", LampsFadingPastMidnight(), 12 * H, 6, 0},
        WrapRow{"LampsAt1930StartShowsTheBase", LampsFadingPastMidnight(), 19 * H + 30 * Min, 4, 0},
        WrapRow{"LampsAfter1930On", LampsFadingPastMidnight(), 19 * H + 30 * Min + 1, 4, 200},
        WrapRow{"EntryAtMidnightStartsFromDark", {Entry(0, Warm, H, 4), Entry(23 * H, 0, 0, 4)}, 30 * Min, 4, 100},
        WrapRow{"ChannelNobodyDrivesIsDark", HousesOnOnly(), 3 * H, 10, 0}),
    [](const ::testing::TestParamInfo<WrapRow>& info) { return std::string(info.param.name); });

// Today's rule without the wrap, per channel: every channel starts the day dark and each
// started entry fades it from what the last finished entry on it left.
TChannelValues WithoutWrap(const TTimeEntries& sorted, uint32_t t)
{
    TChannelValues result{}, base{};
    for (const TTimeEntry& e : sorted) {
        if (e.starttime > t) continue;
        uint8_t rgb[3];
        SplitColor(e.color, rgb[0], rgb[1], rgb[2]);
        const bool complete = static_cast<uint32_t>(e.starttime + e.fadeintime) < t;
        float p = 1.0f;
        if (!complete) {
            p = t == e.starttime ? 0.0f
                                 : static_cast<float>(static_cast<long double>(t - e.starttime) / e.fadeintime);
            if (p > 1.0f) p = 1.0f;
        }
        for (int c = 0; c < 3; ++c) {
            const uint16_t ch = e.channel[c];
            if (complete) result[ch] = base[ch] = rgb[c];
            else result[ch] = static_cast<float>((1.0L - p) * base[ch] + static_cast<long double>(rgb[c]) * p);
        }
    }
    return result;
}

// Random schedules of two or three groups, each with an entry at 00:00 among others (fades
// running past midnight too): every value at every probed time is today's.
TEST(MidnightWrap, AnEntryAtMidnightOnEveryGroupGivesTodaysValues)
{
    std::mt19937 random(22);
    for (int round = 0; round < 200; ++round) {
        TTimeEntries entries;
        const int groups = 2 + round % 2;
        for (int g = 0; g < groups; ++g) {
            const auto first = static_cast<uint16_t>(1 + 3 * g);
            entries.push_back(Entry(0, random() & 0xFFFFFF, random() % (3 * H), first));
            for (int k = 0; k < 4; ++k)
                entries.push_back(Entry(random() % DayLength, random() & 0xFFFFFF, random() % (8 * H), first));
        }
        const TTimeEntries sorted = Sorted(entries);
        for (uint32_t t = 0; t <= DayLength; t += 17 * Min + 7) {
            TChannelValues cv{};
            CalcDMXValues(sorted, t, cv);
            const TChannelValues want = WithoutWrap(sorted, t);
            for (int ch = 1; ch <= 3 * groups; ++ch)
                ASSERT_EQ(cv[static_cast<size_t>(ch)], want[static_cast<size_t>(ch)])
                    << "round " << round << " t " << t << " channel " << ch;
        }
    }
}

TEST(MidnightWrap, TheBuiltInDayIsUnchangedInValuesColourAndPreview)
{
    const TTimeEntries sorted = Sorted(CreateDefaultTimeEntries());
    for (uint32_t t = 0; t <= DayLength; t += 3 * Min + 11) {
        TChannelValues cv{};
        CalcDMXValues(sorted, t, cv);
        ASSERT_EQ(cv, WithoutWrap(sorted, t)) << t;
    }
    // The colours of the sky before 03:30 and at 24:00 stay the night's.
    EXPECT_EQ(CalcCurrentColor(sorted, 1), MakeColor(0, 0, 127));
    EXPECT_EQ(CalcCurrentColor(sorted, 0), 0u);
    EXPECT_EQ(CalcGroupColor(sorted, 0, DefaultLampGroup), 0u);
}

TEST(MidnightWrap, ColoursAndPreviewShowTheWrapToo)
{
    const TTimeEntries sorted = Sorted(LampsFadingPastMidnight());
    const TLampGroup lamps = {4, 5, 6};
    EXPECT_EQ(CalcGroupColor(sorted, 30 * Min, lamps), MakeColor(50, 38, 25));
    EXPECT_EQ(CalcCurrentColor(sorted, 30 * Min), MakeColor(50, 38, 25));
    EXPECT_EQ(CalcGroupColor(sorted, 12 * H, lamps), 0u);
    // The houses' preview is lit from midnight to the morning.
    TPreviewColumns columns{};
    CalcPreview(Sorted(HousesOnOnly()), DayLength, TLampGroup{7, 8, 9}, columns);
    EXPECT_EQ(columns[0], Warm);
    EXPECT_EQ(columns[100], Warm);
    EXPECT_EQ(columns[296], Warm);
}

}  // namespace
}  // namespace lumivo
