// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/editor.h"

#include "schedule/schedule.h"
#include "support/exceptions.h"

#include "expectentry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// Gives the entry names in list order, so that a deletion can be checked against the whole list in
// one comparison.
std::vector<std::string> Names(const TTimeEntries& entries)
{
    std::vector<std::string> names;
    for (const TTimeEntry& e : entries) names.push_back(e.name);
    return names;
}

// One row of the time round trip: signed hours and minutes as typed, the unsigned milliseconds
// they must give, and the hours and minutes shown when those milliseconds are read back.
struct TimeRow {
    const char* name;
    int32_t hours, minutes;
    uint32_t ms;
    uint32_t shownhours, shownminutes;
};

// Lets googletest print the row's name in failure messages instead of its raw bytes.
void PrintTo(const TimeRow& row, std::ostream* os) { *os << row.name; }

class EditorTimeTest : public ::testing::TestWithParam<TimeRow> {};

// The arithmetic runs modulo 2^32, so negative input wraps instead of failing. For example, -1 h
// gives 4294967296 - 3600000 = 4291367296 ms, which reads back as 1192 h (4291200000 ms) plus 2
// min, and the remaining 47296 ms are dropped. Minutes carry into hours on the way back: 1 h 90
// min = 9000000 ms shows as 2 h 30.
TEST_P(EditorTimeTest, StoresWrappedMillisecondsAndShowsThemBack)
{
    const TimeRow& row = GetParam();
    EXPECT_EQ(HoursMinutesToMs(row.hours, row.minutes), row.ms);
    uint32_t h = 0, m = 0;
    MsToHoursMinutes(row.ms, h, m);
    EXPECT_EQ(h, row.shownhours);
    EXPECT_EQ(m, row.shownminutes);
}

// The lambda makes each row's name the test name, so the names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Rows, EditorTimeTest,
    ::testing::Values(TimeRow{"SevenThirty", 7, 30, 27000000, 7, 30},
                      TimeRow{"Midnight", 0, 0, 0, 0, 0},
                      TimeRow{"TwentyFiveHours", 25, 0, 90000000, 25, 0},
                      TimeRow{"NinetyMinutesCarry", 1, 90, 9000000, 2, 30},
                      TimeRow{"MinusOneHourWraps", -1, 0, 4291367296u, 1192, 2},
                      TimeRow{"MinusOneMinuteWraps", 0, -1, 4294907296u, 1193, 1},
                      TimeRow{"PlusMinusCancel", 1, -60, 0, 0, 0},
                      // 1193 h 2 min 47.296 s is 2^32 ms: the product wraps past zero.
                      TimeRow{"ProductWrapsModulo2To32", 1194, 0, 3432704, 0, 57}),
    [](const ::testing::TestParamInfo<TimeRow>& info) { return std::string(info.param.name); });

// 45296789 ms is 12 h (43200000) plus 34 min (2040000). The remaining 56789 ms of seconds and
// milliseconds are cut off, not rounded.
TEST(MsToHoursMinutes, DropsSecondsAndMilliseconds)
{
    uint32_t h = 0, m = 0;
    MsToHoursMinutes(45296789, h, m);
    EXPECT_EQ(h, 12u);
    EXPECT_EQ(m, 34u);
}

// Entry 3 of the default schedule is "Tag" from 7:30 with a 30-minute fade in white. The fields
// come out as plain decimal strings without leading zeros, as "0" for the fade hours shows.
TEST(EntryToFields, ShowsTagOfTheDefaultSchedule)
{
    const TEntryFields f = EntryToFields(CreateDefaultTimeEntries()[3]);
    EXPECT_EQ(f.name, "Tag");
    EXPECT_EQ(f.starthours, "7");
    EXPECT_EQ(f.startminutes, "30");
    EXPECT_EQ(f.fadeinhours, "0");
    EXPECT_EQ(f.fadeinminutes, "30");
    EXPECT_EQ(f.color, 0xFFFFFFu);
}

// A colour with bits above the 24 RGB bits is passed through without masking.
TEST(EntryToFields, KeepsTheRawColourValue)
{
    TTimeEntry e;
    e.color = 0x20000000u;
    EXPECT_EQ(EntryToFields(e).color, 0x20000000u);
}

// Builds editor fields from name, start hours and minutes, fade-in hours and minutes, and colour,
// which is the order in which the save checks them.
TEntryFields Fields(const std::string& name, const std::string& sh, const std::string& sm, const std::string& fh,
                    const std::string& fm, uint32_t color)
{
    TEntryFields f;
    f.name = name;
    f.starthours = sh;
    f.startminutes = sm;
    f.fadeinhours = fh;
    f.fadeinminutes = fm;
    f.color = color;
    return f;
}

// 6:45 becomes 6·3600000 + 45·60000 = 24300000 ms, and 1:15 becomes 4500000 ms. The first channel
// is changed beforehand, so its surviving shows that the save leaves channels alone; the other two
// keep their defaults 2 and 3.
TEST(SaveTimeEntry, StoresNameTimesAndColourButNotTheChannels)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    entries[2].channel[0] = 7;
    SaveTimeEntry(entries, 2, Fields("Morgenrot", "6", "45", "1", "15", 0x0040FFu));
    EXPECT_EQ(entries[2].name, "Morgenrot");
    EXPECT_EQ(entries[2].starttime, 24300000u);
    EXPECT_EQ(entries[2].fadeintime, 4500000u);
    EXPECT_EQ(entries[2].color, 0x0040FFu);
    EXPECT_EQ(entries[2].channel[0], 7);
    EXPECT_EQ(entries[2].channel[1], 2);
    EXPECT_EQ(entries[2].channel[2], 3);
    // Only the addressed entry changes.
    const TTimeEntries defaults = CreateDefaultTimeEntries();
    // Every other index of the six default entries must equal a fresh default entry. The cast is
    // needed because the list holds int.
    for (int k : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(k);
        ExpectSameEntry(entries[static_cast<size_t>(k)], defaults[static_cast<size_t>(k)]);
    }
}

struct SaveRow {
    const char* name;
    TEntryFields fields;
    std::string storedname;
    uint32_t starttime;
    uint32_t fadeintime;
    std::vector<std::string> shown;  // the four number fields when the entry is shown again
};

void PrintTo(const SaveRow& row, std::ostream* os) { *os << row.name; }

class SaveTimeEntryTest : public ::testing::TestWithParam<SaveRow> {};

// Each row is saved into entry 3 and then shown again, so the row also fixes how typed text is
// normalized: blanks, plus signs and hexadecimal come back as plain decimal.
TEST_P(SaveTimeEntryTest, StoresAndShowsBack)
{
    const SaveRow& row = GetParam();
    TTimeEntries entries = CreateDefaultTimeEntries();
    SaveTimeEntry(entries, 3, row.fields);
    EXPECT_EQ(entries[3].name, row.storedname);
    EXPECT_EQ(entries[3].starttime, row.starttime);
    EXPECT_EQ(entries[3].fadeintime, row.fadeintime);
    EXPECT_EQ(entries[3].color, row.fields.color);
    const TEntryFields shown = EntryToFields(entries[3]);
    EXPECT_EQ(shown.name, row.storedname);
    EXPECT_EQ((std::vector<std::string>{shown.starthours, shown.startminutes, shown.fadeinhours, shown.fadeinminutes}),
              row.shown);
}

// 23:59 is 82800000 + 3540000 = 86340000 ms, the latest start, and a fade may reach a full day of
// 86400000 ms. The umlaut name has 20 characters but 22 bytes in UTF-8, so the limit counts
// characters, not bytes. " +8" and "  5" give 28800000 + 300000 = 29100000 ms, and "$A" is
// hexadecimal 10 hours, 36000000 ms.
INSTANTIATE_TEST_SUITE_P(
    Rows, SaveTimeEntryTest,
    ::testing::Values(
        SaveRow{"LastMinuteOfTheDayAndWholeDayFade", Fields("Tag", "23", "59", "24", "0", 0xFFFFFF), "Tag",
                86340000, 86400000, {"23", "59", "24", "0"}},
        SaveRow{"MidnightNoFade", Fields("Tag", "0", "0", "0", "0", 0xFFFFFF), "Tag", 0, 0, {"0", "0", "0", "0"}},
        SaveRow{"FadeJustBelowADay", Fields("Tag", "7", "30", "23", "59", 0xFFFFFF), "Tag", 27000000, 86340000,
                {"7", "30", "23", "59"}},
        SaveRow{"TwentyCharacterName", Fields("abcdefghijklmnopqrst", "7", "30", "0", "30", 0xFFFFFF),
                "abcdefghijklmnopqrst", 27000000, 1800000, {"7", "30", "0", "30"}},
        SaveRow{"TwentyCharactersWithUmlauts", Fields("Dämmerung über den H", "7", "30", "0", "30", 0xFFFFFF),
                "Dämmerung über den H", 27000000, 1800000, {"7", "30", "0", "30"}},
        SaveRow{"EmptyName", Fields("", "7", "30", "0", "30", 0xFFFFFF), "", 27000000, 1800000,
                {"7", "30", "0", "30"}},
        SaveRow{"AutomaticColourStoredRaw", Fields("Tag", "7", "30", "0", "30", 0x20000000u), "Tag", 27000000,
                1800000, {"7", "30", "0", "30"}},
        SaveRow{"LeadingBlanksAndPlusSign", Fields("Tag", " +8", "  5", "+0", " 45", 0xFF), "Tag", 29100000, 2700000,
                {"8", "5", "0", "45"}},
        SaveRow{"HexHours", Fields("Tag", "$A", "0", "0", "0", 0xFF), "Tag", 36000000, 0, {"10", "0", "0", "0"}}),
    [](const ::testing::TestParamInfo<SaveRow>& info) { return std::string(info.param.name); });

// A field text that must be refused, the field the error must name, and the exact message
// expected.
struct BadSaveRow {
    const char* name;
    TEntryFields fields;
    TEntryField field;
    std::string message;
};

void PrintTo(const BadSaveRow& row, std::ostream* os) { *os << row.name; }

class SaveTimeEntryBadFieldTest : public ::testing::TestWithParam<BadSaveRow> {};

// A bad field throws, naming the field, and stores nothing at all, not even the name.
TEST_P(SaveTimeEntryBadFieldTest, ThrowsAndLeavesTheEntryUntouched)
{
    const BadSaveRow& row = GetParam();
    // CheckEntryFields reports the problem without touching any entry. The save must then throw
    // with the same message and the same field.
    const std::optional<TFieldError> checked = CheckEntryFields(row.fields);
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->field, row.field);
    EXPECT_EQ(checked->message, row.message);

    TTimeEntries entries = CreateDefaultTimeEntries();
    // A copy of all six entries, taken before the failing save and compared entry by entry
    // afterwards.
    const TTimeEntries before = entries;
    try {
        SaveTimeEntry(entries, 3, row.fields);
        // This is reached only when the save returns normally; an exception of another type ends
        // the test with an error instead.
        FAIL() << "no error";
    } catch (const EEntryFieldError& e) {
        EXPECT_EQ(std::string(e.what()), row.message);
        EXPECT_EQ(e.Field(), row.field);
    }
    // The sizes are compared first, with ASSERT, so that indexing before[k] below cannot run past
    // its end.
    ASSERT_EQ(entries.size(), before.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(k);
        ExpectSameEntry(entries[k], before[k]);
    }
}

// Short names for the fields, to keep each row of the table below on one line.
constexpr auto Name = TEntryField::Name;
constexpr auto StartH = TEntryField::StartHours;
constexpr auto StartM = TEntryField::StartMinutes;
constexpr auto FadeH = TEntryField::FadeinHours;
constexpr auto FadeM = TEntryField::FadeinMinutes;

// "Tag" with one field replaced.
TEntryFields Tag(TEntryField field, const std::string& text)
{
    // Every other field stays valid, so only the replaced one can make the check fail.
    TEntryFields f = Fields("Neu", "7", "30", "0", "30", 0x00FF00);
    switch (field) {
    case TEntryField::Name: f.name = text; break;
    case TEntryField::StartHours: f.starthours = text; break;
    case TEntryField::StartMinutes: f.startminutes = text; break;
    case TEntryField::FadeinHours: f.fadeinhours = text; break;
    case TEntryField::FadeinMinutes: f.fadeinminutes = text; break;
    }
    return f;
}

// Start hours run from 0 to 23 and fade hours from 0 to 24, but a fade of 24:01 is reported on the
// fade minutes. Names allow 20 characters; a NUL needs the string constructor that takes a length,
// or the literal would end there. Blank text counts as empty. 2147483648 is 2^31, one past the
// largest int32. "$FFFFFFFF" reads as the 32-bit pattern for -1 and fails only on range, while
// negative hex beyond -$80000000 is not a number at all. Fields are checked in order from name to
// fade minutes, and only the first bad one is reported.
INSTANTIATE_TEST_SUITE_P(
    Rows, SaveTimeEntryBadFieldTest,
    ::testing::Values(
        // Each field, each limit.
        BadSaveRow{"StartHourMinusOne", Tag(StartH, "-1"), StartH,
                   "Startzeit: Die Stunden müssen zwischen 0 und 23 liegen."},
        BadSaveRow{"StartHour24", Tag(StartH, "24"), StartH, "Startzeit: Die Stunden müssen zwischen 0 und 23 liegen."},
        BadSaveRow{"StartHour5000", Tag(StartH, "5000"), StartH,
                   "Startzeit: Die Stunden müssen zwischen 0 und 23 liegen."},
        BadSaveRow{"StartMinuteMinusOne", Tag(StartM, "-1"), StartM,
                   "Startzeit: Die Minuten müssen zwischen 0 und 59 liegen."},
        BadSaveRow{"StartMinute60", Tag(StartM, "60"), StartM, "Startzeit: Die Minuten müssen zwischen 0 und 59 liegen."},
        BadSaveRow{"FadeHourMinusOne", Tag(FadeH, "-1"), FadeH,
                   "Einblendzeit: Die Stunden müssen zwischen 0 und 24 liegen."},
        BadSaveRow{"FadeHour25", Tag(FadeH, "25"), FadeH, "Einblendzeit: Die Stunden müssen zwischen 0 und 24 liegen."},
        BadSaveRow{"FadeMinuteMinusOne", Tag(FadeM, "-1"), FadeM,
                   "Einblendzeit: Die Minuten müssen zwischen 0 und 59 liegen."},
        BadSaveRow{"FadeMinute60", Tag(FadeM, "60"), FadeM,
                   "Einblendzeit: Die Minuten müssen zwischen 0 und 59 liegen."},
        BadSaveRow{"FadeBeyondADay", Fields("Neu", "7", "30", "24", "1", 0x00FF00), FadeM,
                   "Einblendzeit: Höchstens 24 Stunden; bei 24 Stunden müssen die Minuten 0 sein."},
        BadSaveRow{"TwentyOneCharacterName", Tag(Name, "abcdefghijklmnopqrstu"), Name,
                   "Name: Der Name darf höchstens 20 Zeichen lang sein."},
        BadSaveRow{"UmlautNameOfTwentyFiveCharacters", Tag(Name, "Dämmerung über den Hügeln"), Name,
                   "Name: Der Name darf höchstens 20 Zeichen lang sein."},
        // Control and direction characters would hide or reorder what the list shows.
        BadSaveRow{"NameWithNul", Tag(Name, std::string("Na\0cht", 6)), Name,
                   "Name: Der Name enthält das Steuerzeichen U+0000; Steuer- und Richtungszeichen sind in Namen nicht "
                   "erlaubt."},
        BadSaveRow{"NameWithEscape", Tag(Name, "\x1b[2JNacht"), Name,
                   "Name: Der Name enthält das Steuerzeichen U+001B; Steuer- und Richtungszeichen sind in Namen nicht "
                   "erlaubt."},
        BadSaveRow{"NameWithNewline", Tag(Name, "Tag\nNacht"), Name,
                   "Name: Der Name enthält das Steuerzeichen U+000A; Steuer- und Richtungszeichen sind in Namen nicht "
                   "erlaubt."},
        BadSaveRow{"NameWithRightToLeftOverride", Tag(Name, "\u202Ethcan"), Name,
                   "Name: Der Name enthält das Richtungszeichen U+202E; Steuer- und Richtungszeichen sind in Namen "
                   "nicht erlaubt."},
        // Empty and blank fields ask for the number.
        BadSaveRow{"EmptyStartHour", Tag(StartH, ""), StartH, "Startzeit: Bitte die Stunden eingeben."},
        BadSaveRow{"EmptyStartMinute", Tag(StartM, ""), StartM, "Startzeit: Bitte die Minuten eingeben."},
        BadSaveRow{"BlankFadeHour", Tag(FadeH, "  "), FadeH, "Einblendzeit: Bitte die Stunden eingeben."},
        BadSaveRow{"EmptyFadeMinute", Tag(FadeM, ""), FadeM, "Einblendzeit: Bitte die Minuten eingeben."},
        // Text that is no integer keeps the conversion message, behind the field's name.
        BadSaveRow{"LetterStartHour", Tag(StartH, "sieben"), StartH, "Startzeit (Stunden): 'sieben' ist kein gültiger Integerwert"},
        BadSaveRow{"DecimalFadeHour", Tag(FadeH, "1.5"), FadeH, "Einblendzeit (Stunden): '1.5' ist kein gültiger Integerwert"},
        BadSaveRow{"OverflowFadeMinute", Tag(FadeM, "2147483648"), FadeM,
                   "Einblendzeit (Minuten): '2147483648' ist kein gültiger Integerwert"},
        // Negative hexadecimal beyond -$80000000 once wrapped round to small positive hours.
        BadSaveRow{"NegativeHexAllBits", Tag(StartH, "-$FFFFFFFF"), StartH,
                   "Startzeit (Stunden): '-$FFFFFFFF' ist kein gültiger Integerwert"},
        BadSaveRow{"NegativeHex0xAllBits", Tag(FadeH, "-0xFFFFFFFF"), FadeH,
                   "Einblendzeit (Stunden): '-0xFFFFFFFF' ist kein gültiger Integerwert"},
        BadSaveRow{"NegativeHexJustBeyond", Tag(StartM, "-$80000001"), StartM,
                   "Startzeit (Minuten): '-$80000001' ist kein gültiger Integerwert"},
        // Hexadecimal all bits is -1: a number, but out of range.
        BadSaveRow{"HexAllBitsIsMinusOne", Tag(FadeM, "$FFFFFFFF"), FadeM,
                   "Einblendzeit: Die Minuten müssen zwischen 0 und 59 liegen."},
        // The fields are checked in order: the first bad one is named.
        BadSaveRow{"FirstBadFieldNamed", Fields("Neu", "7", "x", "99", "", 0x00FF00), StartM,
                   "Startzeit (Minuten): 'x' ist kein gültiger Integerwert"},
        BadSaveRow{"NameBeforeNumbers", Fields("abcdefghijklmnopqrstuvwxyz", "", "", "", "", 0x00FF00), Name,
                   "Name: Der Name darf höchstens 20 Zeichen lang sein."}),
    [](const ::testing::TestParamInfo<BadSaveRow>& info) { return std::string(info.param.name); });

// Each call sits on the limits from the inside: 20 characters, 23:59, a fade of exactly 24:00,
// colour 0, and a colour above 0xFFFFFF. Both hex prefixes work: "0x3B" is 59 and "$18" is 24
// hours.
TEST(CheckEntryFields, AcceptsEveryLimitFromInside)
{
    EXPECT_FALSE(CheckEntryFields(Fields("abcdefghijklmnopqrst", "0", "0", "0", "0", 0)).has_value());
    EXPECT_FALSE(CheckEntryFields(Fields("", "23", "59", "24", "0", 0)).has_value());
    EXPECT_FALSE(CheckEntryFields(Fields("x", " +23", "0x3B", "$18", "00", 0x20000000u)).has_value());
}

// The caller passes the field's label, a plural noun for its unit and an inclusive range, and all
// three messages are built from these. There is a range message with the noun, a request to enter
// the noun, and the conversion message with the noun in brackets. The upper bound 512 itself is
// accepted.
TEST(ReadNumberField, ServesOtherFieldsWithTheirOwnWords)
{
    const TNumberRead good = ReadNumberField("512", "Kanäle (R, G, B)", "Kanäle", 1, 512);
    EXPECT_FALSE(good.error.has_value());
    EXPECT_EQ(good.value, 512);
    EXPECT_EQ(ReadNumberField("0", "Kanäle (R, G, B)", "Kanäle", 1, 512).error,
              "Kanäle (R, G, B): Die Kanäle müssen zwischen 1 und 512 liegen.");
    EXPECT_EQ(ReadNumberField("", "Kanäle (R, G, B)", "Kanäle", 1, 512).error,
              "Kanäle (R, G, B): Bitte die Kanäle eingeben.");
    EXPECT_EQ(ReadNumberField("eins", "Beispiel", "Werte", 1, 512).error, "Beispiel (Werte): 'eins' ist kein gültiger Integerwert");
}

// The six default entries become seven. The new one is appended at the end rather than placed by
// its start time of 0, and the first entry stays "Nacht".
TEST(AddTimeEntry, AppendsNewBlackEntryAtZero)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    AddTimeEntry(entries);
    ASSERT_EQ(entries.size(), 7u);
    const TTimeEntry& e = entries[6];
    EXPECT_EQ(e.name, "Neues Objekt");
    EXPECT_EQ(e.starttime, 0u);
    EXPECT_EQ(e.color, 0u);
    EXPECT_EQ(e.fadeintime, 0u);
    EXPECT_EQ(e.channel[0], 1);
    EXPECT_EQ(e.channel[1], 2);
    EXPECT_EQ(e.channel[2], 3);
    EXPECT_EQ(Names(entries)[0], "Nacht");
}

// The deletion index and the names expected to remain, in order.
struct DeleteRow {
    const char* name;
    int32_t k;
    std::vector<std::string> remaining;
};

void PrintTo(const DeleteRow& row, std::ostream* os) { *os << row.name; }

class DeleteTimeEntryTest : public ::testing::TestWithParam<DeleteRow> {};

// The default schedule has "Nacht" both first and last, so deleting index 0 or index 5 leaves
// different lists, and only the order shows which entry went.
TEST_P(DeleteTimeEntryTest, MovesLaterEntriesUp)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    DeleteTimeEntry(entries, GetParam().k);
    EXPECT_EQ(Names(entries), GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeleteTimeEntryTest,
    ::testing::Values(DeleteRow{"First", 0, {"Morgendämmerung", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}},
                      DeleteRow{"Second", 1, {"Nacht", "Sonnenaufgang", "Tag", "Dämmerung", "Nacht"}},
                      DeleteRow{"Last", 5, {"Nacht", "Morgendämmerung", "Sonnenaufgang", "Tag", "Dämmerung"}}),
    [](const ::testing::TestParamInfo<DeleteRow>& info) { return std::string(info.param.name); });

// After index 1 is deleted, every later entry sits one place up with all its fields, not just its
// name.
TEST(DeleteTimeEntry, MovedEntriesKeepEveryField)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    const TTimeEntries defaults = entries;
    DeleteTimeEntry(entries, 1);
    ASSERT_EQ(entries.size(), 5u);
    ExpectSameEntry(entries[0], defaults[0]);
    for (size_t k = 1; k < 5; ++k) {
        SCOPED_TRACE(k);
        ExpectSameEntry(entries[k], defaults[k + 1]);
    }
}

// UpdateSortedTimeEntries replaces the sorted list rather than adding to it, so a list holding one
// stale entry comes back empty for an empty schedule. An emptied schedule accepts new entries as
// before.
TEST(DeleteTimeEntry, OnlyEntryLeavesEmptyScheduleAndAddStartsAgain)
{
    TTimeEntries entries;
    AddTimeEntry(entries);
    DeleteTimeEntry(entries, 0);
    EXPECT_TRUE(entries.empty());
    TTimeEntries sorted = {TTimeEntry{}};
    UpdateSortedTimeEntries(entries, sorted);
    EXPECT_TRUE(sorted.empty());

    AddTimeEntry(entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Neues Objekt");
}

// Each call must remove one entry for the loop to end, and this holds down to the last entry.
TEST(DeleteTimeEntry, EveryEntryOfTheDefaultCanBeDeleted)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    while (!entries.empty()) DeleteTimeEntry(entries, 0);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace lumivo
