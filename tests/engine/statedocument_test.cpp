// SPDX-License-Identifier: GPL-3.0-or-later
// The state document the remotes read: its fields from the player, read back as JSON.
#include "engine/statedocument.h"

#include "engine/player.h"
#include "tests/engine/recordingbinding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace lumivo;
using json = nlohmann::json;

namespace {

// One hour in milliseconds, the unit of the player's clock: 20 * H + 30 * 60000 + 15500 is
// 20:30:15.5, which the document shows as "20:30:15".
constexpr uint32_t H = 3600000;

// channel[0..2] are the three channels the entry drives, and entries with the same three form one
// lamp group; color keeps red in its lowest byte, so 0x7F0000 comes out as "#00007F".
TTimeEntry Entry(const std::string& name, uint32_t start, uint32_t color, uint16_t r, uint16_t g, uint16_t b)
{
    TTimeEntry e;
    e.name = name;
    e.starttime = start;
    e.color = color;
    e.channel[0] = r;
    e.channel[1] = g;
    e.channel[2] = b;
    return e;
}

// A sky on 1, 2, 3 and street lamps on 4, 5, 6, listed mixed.
TTimeEntries SkyAndLamps()
{
    // Start times run 8, 7, 20 and 19 hours, out of order and with the two groups interleaved, so
    // the tests see whether sorting goes by start time and grouping by channels.
    return {Entry("Tag", 8 * H, 0xFFFFFF, 1, 2, 3), Entry("Laternen aus", 7 * H, 0x000000, 4, 5, 6),
            Entry("Nacht", 20 * H, 0x7F0000, 1, 2, 3), Entry("Laternen an", 19 * H, 0x60C0FF, 4, 5, 6)};
}

}  // namespace

TEST(StateDocument, EveryFieldFromThePlayer)
{
    TPlayer player;
    RecordingBinding output;
    // The document's output.status is this binding's text, taken over by PollOutputStatus below.
    output.status = TOutputStatus{TOutputStatus::Level::Running, "läuft"};
    player.SetOutput(&output);
    player.SetEntries(SkyAndLamps());
    player.SetSpeed(500);
    player.SetTime(20 * H + 30 * 60000 + 15500);
    player.Connect("Zwei");
    player.PollOutputStatus();
    player.Tick();  // the channel values of the time set
    player.Start();
    // At 20:30:15 the latest entry begun is "Nacht" from 20:00; the lamps are in "Laternen an"
    // from 19:00, whose 0x60C0FF reads "#FFC060".
    const json expected = {
        {"time", "20:30:15"},
        {"speed", 500},
        {"running", true},
        {"entry", "Nacht"},
        {"groups",
         {{{"channels", {1, 2, 3}}, {"color", "#00007F"}}, {{"channels", {4, 5, 6}}, {"color", "#FFC060"}}}},
        {"output", {{"plugin", "Zwei"}, {"connected", true}, {"status", "läuft"}}},
    };
    EXPECT_EQ(json::parse(StateDocument(player)), expected);
}

TEST(StateDocument, EmptyScheduleAndNothingConnected)
{
    TPlayer player;
    player.SetEntries({});
    // With no entries and no output: time 0 as 00:00:00, an empty entry name, groups as an empty
    // array, empty plugin and status; the speed is whatever the player starts with.
    const json expected = {
        {"time", "00:00:00"},
        {"speed", player.Speed()},
        {"running", false},
        {"entry", ""},
        {"groups", json::array()},
        {"output", {{"plugin", ""}, {"connected", false}, {"status", ""}}},
    };
    EXPECT_EQ(json::parse(StateDocument(player)), expected);
}

// A colour follows the channel values: after the tick at another time it is that time's.
TEST(StateDocument, GroupColoursFollowTheTick)
{
    TPlayer player;
    player.SetEntries(SkyAndLamps());
    player.SetTime(12 * H);
    // At 12:00 the sky is in "Tag" (08:00) and the lamps in "Laternen aus" (07:00), hence white
    // and black.
    player.Tick();
    const json groups = json::parse(StateDocument(player))["groups"];
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]["color"], "#FFFFFF");
    EXPECT_EQ(groups[1]["color"], "#000000");
}

// A name cut inside a character still gives a document every JSON reader takes.
TEST(StateDocument, BrokenNameStillReadable)
{
    TPlayer player;
    // The name ends in a lone UTF-8 lead byte with no continuation byte; the document must carry
    // U+FFFD (EF BF BD) in its place, or json::parse would throw.
    player.SetEntries({Entry("D\xC3", 0, 0, 1, 2, 3)});
    player.Tick();
    const json document = json::parse(StateDocument(player));
    EXPECT_EQ(document["entry"], "D\xEF\xBF\xBD");
}

TEST(StateDocument, TimeCutToSeconds)
{
    // Milliseconds are dropped, not rounded: 999 stays 00:00:00 and 24 * H - 1 gives 23:59:59,
    // while 24 * H shows as 24:00:00 rather than wrapping.
    const std::pair<uint32_t, const char*> rows[] = {
        {0, "00:00:00"}, {999, "00:00:00"}, {59999, "00:00:59"}, {7 * H + 5 * 60000, "07:05:00"},
        {24 * H - 1, "23:59:59"}, {24 * H, "24:00:00"}};
    for (const auto& [ms, text] : rows) EXPECT_EQ(StateTime(ms), text) << ms;
}

TEST(StateDocument, LampGroupsDistinctInFirstSeenOrder)
{
    TTimeEntries entries = SkyAndLamps();
    // Group 7, 8, 9 is placed first, so it must come first; its second entry at the end adds no
    // second group.
    entries.insert(entries.begin(), Entry("Häuser", 0, 0, 7, 8, 9));
    entries.push_back(Entry("Häuser aus", H, 0, 7, 8, 9));
    EXPECT_EQ(LampGroups(entries), (std::vector<TLampGroup>{{7, 8, 9}, {1, 2, 3}, {4, 5, 6}}));
    EXPECT_TRUE(LampGroups({}).empty());
}

TEST(StateDocument, HexColorRedInLowestByte)
{
    EXPECT_EQ(HexColor(0x000000FF), "#FF0000");
    // Lowest byte FF is red, C0 green and 60 blue, giving "#FFC060".
    EXPECT_EQ(HexColor(0x0060C0FF), "#FFC060");
    EXPECT_EQ(HexColor(0x00010203), "#030201");
}

// The strip holds each group's colour at the start of each step, as the lamps show it then,
// whatever the list order. Half-hour steps: at hh:30 each entry of hh:00 has begun.
TEST(StateDocument, DayStripPerGroupFromTheSortedSchedule)
{
    TPlayer player;
    player.SetEntries(SkyAndLamps());
    // 48 steps of 1800000 ms (30 minutes); step i holds the colour at i * 30 minutes.
    const json day = json::parse(DayDocument(player, 48));
    EXPECT_EQ(day["steps"], 48);
    ASSERT_EQ(day["groups"].size(), 2u);
    EXPECT_EQ(day["groups"][0]["channels"], json({1, 2, 3}));
    EXPECT_EQ(day["groups"][1]["channels"], json({4, 5, 6}));
    const json& sky = day["groups"][0]["colors"];
    const json& lamps = day["groups"][1]["colors"];
    ASSERT_EQ(sky.size(), 48u);
    ASSERT_EQ(lamps.size(), 48u);
    // Index hour * 2 + 1 is the step at hh:30: hour 19 gives index 39, 19:30, after "Laternen an"
    // began at 19:00.
    const auto at = [](const json& colors, int hour) { return colors[static_cast<size_t>(hour * 2 + 1)]; };
    for (int h : {8, 12, 19}) EXPECT_EQ(at(sky, h), "#FFFFFF") << h;
    for (int h : {20, 23}) EXPECT_EQ(at(sky, h), "#00007F") << h;
    for (int h : {7, 12, 18}) EXPECT_EQ(at(lamps, h), "#000000") << h;
    for (int h : {19, 23}) EXPECT_EQ(at(lamps, h), "#FFC060") << h;
    // Each step equals CalcGroupColor on the sorted entries at its start time, so the strip and
    // the live group colour come from one calculation.
    for (size_t i = 0; i < 48; ++i)
        EXPECT_EQ(sky[i], HexColor(CalcGroupColor(player.SortedEntries(), static_cast<uint32_t>(i) * 1800000, {1, 2, 3})));
    // Without a step count the document holds 96 colours per group.
    EXPECT_EQ(json::parse(DayDocument(player))["groups"][0]["colors"].size(), 96u);
}

TEST(StateDocument, EntriesInStartOrderWithListIndex)
{
    TPlayer player;
    player.SetEntries(SkyAndLamps());
    // index is the entry's place in the list given to SetEntries, while the array runs in start
    // order: "Laternen aus" (07:00) was second in the list, so it comes first with index 1.
    const json entries = json::parse(EntriesDocument(player))["entries"];
    ASSERT_EQ(entries.size(), 4u);
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Laternen aus"}, {0, "Tag"}, {3, "Laternen an"}, {2, "Nacht"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i]["index"], expected[i].first);
        EXPECT_EQ(entries[i]["name"], expected[i].second);
    }
    EXPECT_EQ(entries[0]["start"], "07:00:00");
    EXPECT_EQ(entries[3]["color"], "#00007F");
    EXPECT_EQ(entries[2]["channels"], json({4, 5, 6}));
    player.SetEntries({});
    // An empty schedule still gives the entries key, holding an empty array.
    EXPECT_EQ(json::parse(EntriesDocument(player)), json({{"entries", json::array()}}));
}
