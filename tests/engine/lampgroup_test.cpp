// SPDX-License-Identifier: GPL-3.0-or-later
// The colour of one lamp group: the preview and swatch of a layout with several groups.
#include "engine/sceneeval.h"
#include "engine/statusdisplay.h"

#include "engine/clock.h"
#include "schedule/schedule.h"
#include "support/functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace lumivo {
namespace {

constexpr uint32_t H = 3600000, Min = 60000;

TTimeEntry Entry(uint32_t start, uint32_t fade, int r, int g, int b, TLampGroup group)
{
    // append, not "E" + …: GCC 12 at -O3 reports a false -Wrestrict for the latter.
    TTimeEntry e{.name = std::string("E").append(std::to_string(start)),
                 .starttime = start,
                 .color = MakeColor(r, g, b),
                 .fadeintime = fade,
                 .effect = {}};
    for (size_t c = 0; c < 3; ++c) e.channel[c] = group[c];
    return e;
}

TTimeEntries Sorted(const TTimeEntries& entries)
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    return sorted;
}

constexpr TLampGroup Sky = {1, 2, 3};
constexpr TLampGroup Lamps = {4, 5, 6};

// The built-in day on the sky's channels and street lamps on 4, 5, 6: on through the night,
// off at 06:00 (15 min), on again at 19:30 (15 min).
TTimeEntries SkyAndLamps()
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    entries.push_back(Entry(0, 0, 255, 192, 96, Lamps));
    entries.push_back(Entry(6 * H, 15 * Min, 0, 0, 0, Lamps));
    entries.push_back(Entry(19 * H + 30 * Min, 15 * Min, 255, 192, 96, Lamps));
    return entries;
}

TEST(CalcGroupColor, BuiltInDayIsExactlyCalcCurrentColor)
{
    const TTimeEntries sorted = Sorted(CreateDefaultTimeEntries());
    // Every second of the day, and the milliseconds around every start and fade end.
    for (uint32_t t = 0; t < DayLength; t += 1000)
        ASSERT_EQ(CalcGroupColor(sorted, t, DefaultLampGroup), CalcCurrentColor(sorted, t)) << "t=" << t;
    for (const TTimeEntry& e : sorted)
        for (uint32_t edge : {e.starttime, e.starttime + e.fadeintime})
            for (uint32_t t = edge > 2 ? edge - 2 : 0; t <= edge + 2; ++t)
                ASSERT_EQ(CalcGroupColor(sorted, t, DefaultLampGroup), CalcCurrentColor(sorted, t)) << "t=" << t;
}

TEST(CalcGroupColor, EntriesOfOtherGroupsLeaveTheSkyAlone)
{
    const TTimeEntries mixed = Sorted(SkyAndLamps());
    const TTimeEntries skyonly = Sorted(CreateDefaultTimeEntries());
    for (uint32_t t = 0; t < DayLength; t += 7 * Min + 13)
        ASSERT_EQ(CalcGroupColor(mixed, t, Sky), CalcCurrentColor(skyonly, t)) << "t=" << t;
    // The whole-schedule colour mixes the groups: at 07:00 the sunrise fades from the lamps'
    // "off" entry (black) instead of from the dawn colour.
    EXPECT_EQ(CalcCurrentColor(mixed, 7 * H), MakeColor(128, 64, 0));
    EXPECT_EQ(CalcGroupColor(mixed, 7 * H, Sky), MakeColor(191, 64, 64));
}

struct GroupRow {
    const char* name;
    uint32_t t;
    TLampGroup group;
    uint32_t color;
};

void PrintTo(const GroupRow& row, std::ostream* os) { *os << row.name; }

class LampsTest : public ::testing::TestWithParam<GroupRow> {};

TEST_P(LampsTest, ColourAtTime)
{
    const GroupRow& row = GetParam();
    EXPECT_EQ(CalcGroupColor(Sorted(SkyAndLamps()), row.t, row.group), row.color);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LampsTest,
    ::testing::Values(GroupRow{"midnight_exactly_lamps_still_at_progress_0", 0, Lamps, 0},
                      GroupRow{"night_lamps_on", 3 * H, Lamps, MakeColor(255, 192, 96)},
                      GroupRow{"switching_off_half_way", 6 * H + 7 * Min + 30000, Lamps, MakeColor(128, 96, 48)},
                      GroupRow{"morning_lamps_off", 7 * H, Lamps, 0},
                      GroupRow{"evening_switching_on_half_way", 19 * H + 37 * Min + 30000, Lamps,
                               MakeColor(128, 96, 48)},
                      GroupRow{"evening_lamps_on", 20 * H, Lamps, MakeColor(255, 192, 96)},
                      GroupRow{"a_group_nobody_drives_is_black", 20 * H, TLampGroup{7, 8, 9}, 0},
                      GroupRow{"channels_in_another_order", 20 * H, TLampGroup{6, 5, 4}, MakeColor(96, 192, 255)}),
    [](const ::testing::TestParamInfo<GroupRow>& info) { return std::string(info.param.name); });

TEST(CalcGroupColor, OverlappingEntryChangesOnlyTheSharedChannel)
{
    // A warm white on channels 3, 4, 5 shares channel 3 (the sky's blue) with the sky.
    TTimeEntries entries = {Entry(0, 0, 10, 20, 30, Sky), Entry(H, 0, 200, 100, 50, TLampGroup{3, 4, 5})};
    const TTimeEntries sorted = Sorted(entries);
    EXPECT_EQ(CalcGroupColor(sorted, 2 * H, Sky), MakeColor(10, 20, 200));
    EXPECT_EQ(CalcGroupColor(sorted, 2 * H, TLampGroup{3, 4, 5}), MakeColor(200, 100, 50));
}

TEST(CalcGroupColor, AgreesWithTheChannelValuesTheOutputSends)
{
    const TTimeEntries sorted = Sorted(SkyAndLamps());
    TChannelValues cv{};
    for (uint32_t t = 0; t < DayLength; t += 11 * Min + 7) {
        CalcDMXValues(sorted, t, cv);
        for (const TLampGroup& group : {Sky, Lamps})
            ASSERT_EQ(CalcGroupColor(sorted, t, group), SwatchColor(cv, group)) << "t=" << t;
    }
}

TEST(SwatchColor, TakesTheGroupsChannels)
{
    TChannelValues cv{};
    cv[1] = 1.0f, cv[2] = 2.0f, cv[3] = 3.0f, cv[4] = 40.4f, cv[5] = 50.5f, cv[6] = 61.5f;
    EXPECT_EQ(SwatchColor(cv, DefaultLampGroup), SwatchColor(cv));
    EXPECT_EQ(SwatchColor(cv, Lamps), MakeColor(40, 50, 62));  // ties go to the even neighbour
    EXPECT_EQ(SwatchColor(cv, TLampGroup{5, 0, 513}), MakeColor(50, 0, 0));  // no such channel: dark
}

TEST(CalcPreview, GroupPreviewOfTheBuiltInDayIsTheOldPreview)
{
    const TTimeEntries sorted = Sorted(CreateDefaultTimeEntries());
    TPreviewColumns plain{}, grouped{};
    CalcPreview(sorted, DayLength, plain);
    CalcPreview(sorted, DayLength, DefaultLampGroup, grouped);
    EXPECT_EQ(plain, grouped);
}

TEST(CalcPreview, LampsColumnsFollowTheLamps)
{
    TPreviewColumns columns{};
    CalcPreview(Sorted(SkyAndLamps()), DayLength, Lamps, columns);
    // Column 74 is 05:58:47 (still on), 75 is 06:03:38 (switching off), 100 is 08:04:51 (off).
    EXPECT_EQ(columns[1], MakeColor(255, 192, 96));
    EXPECT_EQ(columns[74], MakeColor(255, 192, 96));
    EXPECT_NE(columns[75], columns[74]);
    EXPECT_EQ(columns[100], 0u);
    EXPECT_EQ(columns[296], MakeColor(255, 192, 96));
}

}  // namespace
}  // namespace lumivo
