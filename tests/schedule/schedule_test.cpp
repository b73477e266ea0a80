// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/schedule.h"

#include "schedule/editor.h"
#include "support/functions.h"

#include "expectentry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// Builds an entry whose three channels are always 1, 2 and 3, so a test sets only the name, start,
// color and fade it cares about; color and fade default to 0.
TTimeEntry Entry(const std::string& name, uint32_t start, uint32_t color = 0, uint32_t fade = 0)
{
    TTimeEntry e;
    e.name = name;
    e.starttime = start;
    e.color = color;
    e.channel[0] = 1;
    e.channel[1] = 2;
    e.channel[2] = 3;
    e.fadeintime = fade;
    return e;
}

// Collects the names in list order, so a whole order can be compared with one vector of strings.
std::vector<std::string> Names(const TTimeEntries& entries)
{
    std::vector<std::string> names;
    for (const TTimeEntry& e : entries) names.push_back(e.name);
    return names;
}

// Names carry their start time so that the two "Nacht" entries stay apart.
std::vector<std::string> NamesWithTimes(const TTimeEntries& entries)
{
    // The name and its start time are joined with "@", for example "Nacht@63000000", so every
    // string reads as text in the expected tables.
    std::vector<std::string> names;
    for (const TTimeEntry& e : entries) names.push_back(e.name + "@" + std::to_string(e.starttime));
    return names;
}

// Checks the built-in day row by row against the table below; the start and fade values are
// milliseconds, so 12600000 is 3.5 × 3600000, half past three.
TEST(CreateDefaultTimeEntries, HoldsTheSixEntriesOfTheDay)
{
    struct Expected {
        const char* name;
        uint32_t start;
        uint32_t color;
        uint32_t fade;
    };
    const Expected expected[] = {
        {"Nacht", 0, 0x7F0000, 0},
        {"Morgendämmerung", 12600000, 0x7F007F, 10800000},
        {"Sonnenaufgang", 23400000, 0x007FFF, 3600000},
        {"Tag", 27000000, 0xFFFFFF, 1800000},
        {"Dämmerung", 59400000, 0x007FFF, 3600000},
        {"Nacht", 63000000, 0x7F0000, 7200000},
    };
    const TTimeEntries entries = CreateDefaultTimeEntries();
    // ASSERT rather than EXPECT, so that the loop below can never index past a shorter list.
    ASSERT_EQ(entries.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        // The trace carries the row's name into every failure; the two "Nacht" rows share a name
        // and are told apart by the start value in the failed check.
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(entries[k].name, expected[k].name);
        EXPECT_EQ(entries[k].starttime, expected[k].start);
        EXPECT_EQ(entries[k].color, expected[k].color);
        EXPECT_EQ(entries[k].fadeintime, expected[k].fade);
        EXPECT_EQ(entries[k].channel[0], 1);
        EXPECT_EQ(entries[k].channel[1], 2);
        EXPECT_EQ(entries[k].channel[2], 3);
    }
}

// The default list is already ascending by start time, so the sorted copy has to match it entry
// for entry, with no tie to reorder.
TEST(UpdateSortedTimeEntries, DefaultScheduleKeepsItsOrder)
{
    const TTimeEntries entries = CreateDefaultTimeEntries();
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    ASSERT_EQ(sorted.size(), entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(k);
        ExpectSameEntry(sorted[k], entries[k]);
    }
}

// UpdateSortedTimeEntries has to replace the whole target, copy every field and cut the name,
// while the source list keeps its order and its long name.
TEST(UpdateSortedTimeEntries, CopiesFieldByFieldCutsNamesAndLeavesTheListAlone)
{
    TTimeEntries entries = {Entry("Spät", 5000, 0x123456, 77), Entry("abcdefghijklmnopqrstuvwxy", 1000, 0xAB, 9)};
    entries[1].channel[0] = 7;
    entries[1].channel[1] = 8;
    entries[1].channel[2] = 9;
    // Three stale entries in the target show that it is replaced, not appended to: two entries in
    // give exactly two out.
    TTimeEntries sorted = {Entry("stale", 1), Entry("stale", 2), Entry("stale", 3)};
    UpdateSortedTimeEntries(entries, sorted);

    ASSERT_EQ(sorted.size(), 2u);
    // The 25-letter name comes back as its first 20 letters, while every other field travels with
    // it.
    EXPECT_EQ(sorted[0].name, "abcdefghijklmnopqrst");
    EXPECT_EQ(sorted[0].starttime, 1000u);
    EXPECT_EQ(sorted[0].color, 0xABu);
    EXPECT_EQ(sorted[0].channel[0], 7);
    EXPECT_EQ(sorted[0].channel[1], 8);
    EXPECT_EQ(sorted[0].channel[2], 9);
    EXPECT_EQ(sorted[0].fadeintime, 9u);
    // The short-named entry sorts second and arrives with every field unchanged.
    ExpectSameEntry(sorted[1], entries[0]);
    // The list order is untouched; its long name stays as it was stored.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"Spät", "abcdefghijklmnopqrstuvwxy"}));
}

// Entries that need no move still go through the name cut: "Ein sehr langer Eintragsname" becomes
// "Ein sehr langer Eint", its first 20 characters.
TEST(UpdateSortedTimeEntries, CutsNamesOfEntriesThatStayInPlace)
{
    const TTimeEntries entries = {Entry("Ein sehr langer Eintragsname", 0), Entry("Später", 1000)};
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].name, "Ein sehr langer Eint");
    EXPECT_EQ(sorted[1].name, "Später");
}

// An empty source clears a target that held an entry.
TEST(UpdateSortedTimeEntries, EmptyListGivesEmptyCopy)
{
    TTimeEntries sorted = {Entry("stale", 1)};
    UpdateSortedTimeEntries({}, sorted);
    EXPECT_TRUE(sorted.empty());
}

// One row of the sort table: a label that becomes the test's name, the input list and the expected
// name@start order.
struct SortRow {
    const char* name;
    TTimeEntries input;
    std::vector<std::string> expected;  // name@starttime in sorted order
};

// gtest prints a failing row by its label instead of dumping its bytes.
void PrintTo(const SortRow& row, std::ostream* os) { *os << row.name; }

class TimeEntrySortTest : public ::testing::TestWithParam<SortRow> {};

// Sorting goes through UpdateSortedTimeEntries, and comparing name@start strings pins the exact
// place of each tie, not only ascending starts.
TEST_P(TimeEntrySortTest, GivesTheExactOrder)
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(GetParam().input, sorted);
    EXPECT_EQ(NamesWithTimes(sorted), GetParam().expected);
}

// The default day plus what AddTimeEntry appends; the table expects that entry as "Neues Objekt"
// starting at 0.
TTimeEntries DefaultPlusNewEntry()
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    AddTimeEntry(entries);
    return entries;
}

// Appends one entry after the end of the default day, so the sort has to move it to its place.
TTimeEntries DefaultPlusStart(const std::string& name, uint32_t start)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    entries.push_back(Entry(name, start));
    return entries;
}

// The default day as name@start strings, the base that With inserts into.
const std::vector<std::string> DefaultOrder = {"Nacht@0",    "Morgendämmerung@12600000", "Sonnenaufgang@23400000",
                                               "Tag@27000000", "Dämmerung@59400000",       "Nacht@63000000"};

// Returns a copy with extra inserted before index at; an index equal to the size appends it at the
// end.
std::vector<std::string> With(std::vector<std::string> names, size_t at, const std::string& extra)
{
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), extra);
    return names;
}

// The ties show the exact order the sort leaves, which is not stable: two equal entries swap and
// three reverse, and the new entry at 0 lands before Nacht@0. "MinusOneHourSortsLast" uses
// 4294967296 − 3600000 = 4291367296, which sorts after 63000000 because start times are compared
// unsigned; "Mittag" at 43200000 lands at index 4, after Tag at 27000000 and before Dämmerung at
// 59400000.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeEntrySortTest,
    ::testing::Values(
        SortRow{"Empty", {}, {}},
        SortRow{"SingleEntry", {Entry("A", 42)}, {"A@42"}},
        SortRow{"TwoEqualAreExchanged", {Entry("A", 5), Entry("B", 5)}, {"B@5", "A@5"}},
        SortRow{"ThreeEqualAreReversed", {Entry("A", 5), Entry("B", 5), Entry("C", 5)}, {"C@5", "B@5", "A@5"}},
        // The pivot is the middle entry's start time (1 here); ties then fall as the partitioning leaves them.
        SortRow{"MixedTiesFollowThePartitioning",
                {Entry("A", 5), Entry("B", 1), Entry("C", 5), Entry("D", 1)},
                {"D@1", "B@1", "A@5", "C@5"}},
        SortRow{"TwoAscendingStay", {Entry("A", 1), Entry("B", 2)}, {"A@1", "B@2"}},
        SortRow{"TwoDescendingSwap", {Entry("A", 2), Entry("B", 1)}, {"B@1", "A@2"}},
        SortRow{"Reversed",
                {Entry("E", 50), Entry("D", 40), Entry("C", 30), Entry("B", 20), Entry("A", 10)},
                {"A@10", "B@20", "C@30", "D@40", "E@50"}},
        SortRow{"DefaultStays", CreateDefaultTimeEntries(), DefaultOrder},
        SortRow{"NewEntryAtZeroComesBeforeNight", DefaultPlusNewEntry(), With(DefaultOrder, 0, "Neues Objekt@0")},
        SortRow{"MinusOneHourSortsLast", DefaultPlusStart("X", 4291367296u), With(DefaultOrder, 6, "X@4291367296")},
        SortRow{"TopBitSetComparedUnsigned",
                {Entry("High", 0x80000000u), Entry("Low", 1)},
                {"Low@1", "High@2147483648"}},
        SortRow{"TwentyFiveHoursAfterTheDay", DefaultPlusStart("Y", 90000000u), With(DefaultOrder, 6, "Y@90000000")},
        SortRow{"NewEntryAtNoonSortsIn", DefaultPlusStart("Mittag", 43200000u),
                With(DefaultOrder, 4, "Mittag@43200000")}),
    [](const ::testing::TestParamInfo<SortRow>& info) { return std::string(info.param.name); });

// Both bounds are inclusive: sorting 1 to 3 turns B@3, C@2, D@1 into D, C, B and leaves A at the
// front and E at the end where they were.
TEST(TimeEntrySort, SortsOnlyTheGivenRange)
{
    TTimeEntries entries = {Entry("A", 9), Entry("B", 3), Entry("C", 2), Entry("D", 1), Entry("E", 0)};
    TimeEntrySort(entries, 1, 3);
    EXPECT_EQ(NamesWithTimes(entries), (std::vector<std::string>{"A@9", "D@1", "C@2", "B@3", "E@0"}));
}

// The bounds 0 and -1 name an empty range, which must leave the empty vector alone.
TEST(TimeEntrySort, EmptyRangeOfEmptyArrayDoesNothing)
{
    TTimeEntries entries;
    TimeEntrySort(entries, 0, -1);
    EXPECT_TRUE(entries.empty());
}

// A swap of two entries must not grow the vector, and every field, the channels and the fade
// included, has to move with its entry.
TEST(TimeEntrySort, ExchangeLeavesNoSpareSlotAndKeepsEveryField)
{
    TTimeEntries entries = {Entry("Spät", 2000, 0x112233, 5), Entry("Früh", 1000, 0x445566, 6)};
    entries[0].channel[0] = 10;
    entries[1].channel[2] = 12;
    // A copy taken before the sort is the reference for both moved entries.
    const TTimeEntries before = entries;
    TimeEntrySort(entries, 0, 1);
    ASSERT_EQ(entries.size(), 2u);
    ExpectSameEntry(entries[0], before[1]);
    ExpectSameEntry(entries[1], before[0]);
}

// Many random schedules, many ties: the result is ascending and a permutation of the input.
TEST(TimeEntrySort, RandomSchedulesComeOutAscendingAndComplete)
{
    // The fixed seed keeps all 200 rounds repeatable; n runs from 0 to 39, so empty and one-entry
    // lists occur too.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        const int n = static_cast<int>(rng() % 40);
        TTimeEntries entries;
        for (int k = 0; k < n; ++k) {
            // Few distinct values give many ties; some values have the top bit set.
            uint32_t start = (rng() % 8) * 1000u;
            // About one start in five gets bit 31 set, so a signed comparison would put those
            // entries first and fail the ascending check.
            if (rng() % 5 == 0) start |= 0x80000000u;
            // The names E0, E1 and so on are unique, so the sorted name@start lists show any entry
            // that was lost or doubled.
            entries.push_back(Entry(std::string(1, 'E').append(std::to_string(k)), start));
        }
        TTimeEntries sorted;
        UpdateSortedTimeEntries(entries, sorted);
        SCOPED_TRACE(round);
        ASSERT_EQ(sorted.size(), entries.size());
        // Neighbours may be equal, since starts are drawn from only eight values (times the top
        // bit).
        for (size_t k = 1; k < sorted.size(); ++k) ASSERT_LE(sorted[k - 1].starttime, sorted[k].starttime);
        std::vector<std::string> in = NamesWithTimes(entries), out = NamesWithTimes(sorted);
        // Sorting both string lists makes the comparison ignore order, so equality means the
        // output is a permutation of the input.
        std::sort(in.begin(), in.end());
        std::sort(out.begin(), out.end());
        EXPECT_EQ(in, out);
    }
}

// CopyTimeEntry has to overwrite every field of the target and cut the copied name to 20
// characters, while the source keeps its full name.
TEST(CopyTimeEntry, CopiesEveryFieldAndCutsTheName)
{
    TTimeEntries entries = {Entry("Ziel", 1), Entry("Ein sehr langer Eintragsname", 5000, 0x20000000u, 60000)};
    entries[1].channel[0] = 4;
    entries[1].channel[1] = 5;
    entries[1].channel[2] = 6;
    // The source index comes first and the target second: entry 1 is copied onto entry 0.
    CopyTimeEntry(entries, 1, 0);
    EXPECT_EQ(entries[0].name, "Ein sehr langer Eint");
    EXPECT_EQ(entries[0].starttime, 5000u);
    EXPECT_EQ(entries[0].color, 0x20000000u);
    EXPECT_EQ(entries[0].channel[0], 4);
    EXPECT_EQ(entries[0].channel[1], 5);
    EXPECT_EQ(entries[0].channel[2], 6);
    EXPECT_EQ(entries[0].fadeintime, 60000u);
    // The source is left as it was.
    EXPECT_EQ(entries[1].name, "Ein sehr langer Eintragsname");
}

}  // namespace
}  // namespace lumivo
