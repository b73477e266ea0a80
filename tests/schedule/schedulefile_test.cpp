// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule file: reading, its German messages, writing and the safe save.
#include "schedule/schedulefile.h"

#include "schedule/effect.h"
#include "schedule/schedule.h"
#include "support/functions.h"

#include "expectentry.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// Milliseconds per hour and per minute, so a time such as 19:30 is written 19 * H + 30 * Min =
// 70200000.
constexpr uint32_t H = 3600000, Min = 60000;

// Entry builder with the fade before the color, and with channels 1, 2 and 3 unless others are
// given; its argument order is not the one used in the schedule tests.
TTimeEntry Entry(const std::string& name, uint32_t start, uint32_t fade, uint32_t color, uint16_t r = 1,
                 uint16_t g = 2, uint16_t b = 3)
{
    TTimeEntry e;
    e.name = name;
    e.starttime = start;
    e.fadeintime = fade;
    e.color = color;
    e.channel[0] = r;
    e.channel[1] = g;
    e.channel[2] = b;
    return e;
}

// Compares two files entry by entry and then every top-level setting; the size ASSERT stops the
// loop before it indexes past the shorter list.
void ExpectSameFile(const TScheduleFile& a, const TScheduleFile& b)
{
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (size_t i = 0; i < a.entries.size(); ++i) ExpectSameEntry(a.entries[i], b.entries[i]);
    EXPECT_EQ(a.speed, b.speed);
    EXPECT_EQ(a.use16bit, b.use16bit);
    EXPECT_EQ(a.plugin, b.plugin);
    EXPECT_EQ(a.autostart, b.autostart);
    EXPECT_EQ(a.clock, b.clock);
}

// A valid file around the given entries and extra top-level keys.
std::string Doc(const std::string& entries, const std::string& extra = "")
{
    // The extra text goes after the closing bracket of "entries", so it has to start with a comma
    // to keep the JSON valid.
    return R"({"format": "lumivo-schedule", "version": 1, "entries": [)" + entries + "]" + extra + "}";
}

// The same document at version 2, the first version that reads channel lists of any length and the
// "lamps" key.
std::string Doc2(const std::string& entries)
{
    return R"({"format": "lumivo-schedule", "version": 2, "entries": [)" + entries + "]}";
}

// A version-3 document, the first version whose "effect" key is read.
std::string Doc3(const std::string& entries)
{
    return R"({"format": "lumivo-schedule", "version": 3, "entries": [)" + entries + "]}";
}

// An entry on channels 1-3 with the given effect object.
std::string WithEffect(const std::string& effect)
{
    // A complete entry with the effect value spliced in as raw text, so a test can give an object,
    // a text or a wrong shape.
    return R"({"name": "E", "start": "00:00", "fadein": "00:00", "color": "#FFFFFF", "channels": [1, 2, 3],
               "effect": )" + effect + "}";
}

// A complete entry that needs no channels; it goes first, so that a fault in the entry after it is
// reported as "Eintrag 2".
const std::string Night = R"({"name": "Nacht", "start": "00:00", "fadein": "00:00", "color": "#000080"})";

// Gives the message of the failure, or "(gelesen)" when the bytes are read, so one string
// comparison covers both outcomes; only EScheduleFileError is caught, and any other exception
// fails the test.
std::string Message(const std::string& bytes)
{
    try {
        ParseScheduleFile(bytes, "t.lumivo");
    } catch (const EScheduleFileError& e) {
        return e.what();
    }
    return "(gelesen)";
}

// ---- Reading -----------------------------------------------------------------------------

// The example of the format's documentation: read as it stands, and written back to the letter.
constexpr const char* DocumentedExample = R"({
  "format": "lumivo-schedule",
  "version": 3,
  "entries": [
    { "name": "Nacht", "start": "00:00", "fadein": "00:00", "color": "#000080", "channels": [1, 2, 3] },
    { "name": "Laternen an", "start": "19:30", "fadein": "00:15", "color": "#FFC060", "channels": "4-9", "lamps": "rgb" },
    { "name": "Häuser an", "start": "19:45", "fadein": "00:30", "color": "#FFD080", "channels": "10-21", "lamps": "single", "effect": { "kind": "haeuser", "seed": 815, "dark": 20 } }
  ],
  "speed": 1000,
  "use16bit": false,
  "plugin": "DMX-Monitor",
  "autostart": false
})";

// The expected values follow from the text: "4-9" with RGB lamps gives six channels, "10-21" with
// single lamps gives twelve, and Nacht without channels gets 1, 2, 3; "19:45" becomes 19 * H + 45
// * Min = 71100000 ms.
TEST(ParseScheduleFile, ReadsTheDocumentedExample)
{
    const TScheduleFile file = ParseScheduleFile(DocumentedExample,
                                                 "beispiel.lumivo");
    TScheduleFile expected;
    TTimeEntry lamps = Entry("Laternen an", 19 * H + 30 * Min, 15 * Min, MakeColor(0xFF, 0xC0, 0x60));
    lamps.channel = {4, 5, 6, 7, 8, 9};
    TTimeEntry houses = Entry("Häuser an", 19 * H + 45 * Min, 30 * Min, MakeColor(0xFF, 0xD0, 0x80));
    houses.channel = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    houses.kind = TLampKind::Single;
    // The effect is given as kind, seed and setting: seed 815 and the "dark" value 20 from the
    // file.
    houses.effect = {TEffectKind::Houses, 815, 20};
    expected.entries = {Entry("Nacht", 0, 0, MakeColor(0, 0, 0x80)), lamps, houses};
    expected.speed = 1000;
    expected.use16bit = false;
    expected.plugin = "DMX-Monitor";
    expected.autostart = false;
    ExpectSameFile(file, expected);
}

TEST(ReadScheduleFile, SampleLayoutHasSkyStreetLampsAndHouses)
{
    // LUMIVO_DOCS_DIR is set by the build, so the test reads the example file from the
    // documentation tree.
    const TScheduleFile file = ReadScheduleFile(LUMIVO_DOCS_DIR "/examples/modellbahn.lumivo");
    ASSERT_EQ(file.entries.size(), 15u);
    int groups[3] = {0, 0, 0};
    for (const TTimeEntry& e : file.entries) {
        // Each entry of the sample is one RGB lamp starting at channel 1, 4 or 7; this check also
        // keeps the group index below inside the array.
        ASSERT_TRUE(e.channel[0] == 1 || e.channel[0] == 4 || e.channel[0] == 7) << e.name;
        EXPECT_EQ(e.channel[1], e.channel[0] + 1);
        EXPECT_EQ(e.channel[2], e.channel[0] + 2);
        // Integer division maps the first channel to a group: 1 / 3 = 0, 4 / 3 = 1, 7 / 3 = 2.
        ++groups[e.channel[0] / 3];
    }
    EXPECT_EQ(groups[0], 6);  // the built-in day on the sky
    EXPECT_EQ(groups[1], 3);
    EXPECT_EQ(groups[2], 6);
    // The sky is the built-in day.
    const TTimeEntries day = CreateDefaultTimeEntries();
    // The first six entries have to equal the built-in day, which also means they come first in
    // the file.
    for (size_t i = 0; i < day.size(); ++i) ExpectSameEntry(file.entries[i], day[i]);
}

// The evening sample shows every effect and is written exactly as Lumivo writes files.
TEST(ReadScheduleFile, EveningSampleHasEveryEffectInTheWrittenLayout)
{
    const std::string path = LUMIVO_DOCS_DIR "/examples/abendstimmung.lumivo";
    const TScheduleFile file = ReadScheduleFile(path);
    std::set<TEffectKind> kinds;
    for (const TTimeEntry& e : file.entries) kinds.insert(e.effect.kind);
    // Effects() includes the None kind, so the count matches only when the sample uses every
    // effect and also has an entry without one.
    EXPECT_EQ(kinds.size(), Effects().size());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Writing the parsed file has to give the sample byte for byte, so the sample also fixes the
    // layout the writer produces.
    EXPECT_EQ(FormatScheduleFile(file, path), text.str());
}

TEST(ParseScheduleFile, OptionalKeysMissingAndUnknownKeysIgnored)
{
    // No channels, no speed, no use16bit, no plugin, no autostart; keys of a later program
    // at the top, in an entry and nested are passed over; a byte order mark is allowed.
    const TScheduleFile file = ParseScheduleFile(
        "\xEF\xBB\xBF" + Doc(R"({"name": "Tag", "start": "07:30", "fadein": "00:30", "color": "#ffffff",
                                 "dimmer": 80, "extra": {"name": 5}})",
                             R"(, "comment": "Bahnhof", "layout": {"rooms": [1, 2]})"),
        "t.lumivo");
    // Lowercase "#ffffff" reads as 0xFFFFFF, the missing channels default to 1, 2, 3, and "dimmer"
    // and "extra" leave no trace in the entry.
    ASSERT_EQ(file.entries.size(), 1u);
    ExpectSameEntry(file.entries[0], Entry("Tag", 7 * H + 30 * Min, 30 * Min, 0xFFFFFF));
    // Absent optional keys stay unset: speed, use16bit and clock empty, the plugin an empty string
    // and autostart false.
    EXPECT_FALSE(file.speed.has_value());
    EXPECT_FALSE(file.use16bit.has_value());
    EXPECT_EQ(file.plugin, "");
    EXPECT_FALSE(file.autostart);
    EXPECT_FALSE(file.clock.has_value());
}

// An empty "entries" list is a valid file; "automatisch" is matched in any letter case and gives
// AutomaticColor.
TEST(ParseScheduleFile, EmptyScheduleIsValidAndAutomaticInAnyCase)
{
    EXPECT_TRUE(ParseScheduleFile(Doc(""), "t.lumivo").entries.empty());
    for (const char* text : {"automatisch", "Automatisch", "AUTOMATISCH"}) {
        const TScheduleFile file = ParseScheduleFile(
            Doc(std::string(R"({"name": "A", "start": "00:00", "fadein": "00:00", "color": ")") + text + "\"}"),
            "t.lumivo");
        EXPECT_EQ(file.entries.at(0).color, AutomaticColor) << text;
    }
}

// One row of the error table: a label for the test's name, the whole file as bytes and the
// expected message after the file prefix.
struct ErrorRow {
    const char* name;
    std::string bytes;
    std::string message;  // after "Zeitplandatei „t.lumivo“"
};

void PrintTo(const ErrorRow& row, std::ostream* os) { *os << row.name; }

class ScheduleFileErrorTest : public ::testing::TestWithParam<ErrorRow> {};

// Each message opens with the file's name, then the place of the fault (line and column, entry
// number or key path) and then the text in German.
TEST_P(ScheduleFileErrorTest, GermanMessageNamesFilePlaceAndFault)
{
    EXPECT_EQ(Message(GetParam().bytes), "Zeitplandatei „t.lumivo“" + GetParam().message);
}

// Builds a file of two entries whose second is Night with the first match of replace swapped for
// by; replace has to occur in Night, and the first entry stays valid so the fault is in "Eintrag
// 2".
std::string WithEntry(const std::string& replace, const std::string& by)
{
    std::string entry = Night;
    const size_t at = entry.find(replace);
    return Doc(Night + ", " + entry.replace(at, replace.size(), by));
}

// Shared message endings, so each row below gives only what differs.
const std::string NotTime = " ist keine Uhrzeit der Form HH:MM, HH:MM:SS oder HH:MM:SS.mmm.";
const std::string Channels = "Erwartet werden drei Kanalnummern [R, G, B] von 1 bis 512, gefunden: ";
const std::string Speed = ", „speed“: Erwartet wird eine ganze Zahl von 10 bis 10000, gefunden: ";

// Columns count characters, not bytes: in "columns_count_characters" the "ä" takes two bytes, yet
// the "]" is at column 22. In "trailing_text" Doc("") ends with "]}" at columns 57 and 58, so "x"
// is column 60, and in the number rows the digits start at column 69. The oversized file is all
// blanks yet refused for its size, so size is checked before emptiness. The cut value shows its
// first 20 characters and then "…"; channel lists are shown without spaces, as in "[1,2]".
INSTANTIATE_TEST_SUITE_P(
    Rows, ScheduleFileErrorTest,
    ::testing::Values(
        // The bytes.
        ErrorRow{"empty", "", ": Die Datei ist leer."},
        ErrorRow{"only_blanks", " \n\t ", ": Die Datei ist leer."},
        ErrorRow{"not_utf8", "{\"format\": \"lumivo-schedule\",\n \"x\": \"K\xF6ln\"}",
                 ", Zeile 2, Spalte 9: Die Datei ist nicht in UTF-8 geschrieben (Byte 0xF6)."},
        ErrorRow{"overlong_utf8", "{\"x\": \"\xC0\xAF\"}",
                 ", Zeile 1, Spalte 8: Die Datei ist nicht in UTF-8 geschrieben (Byte 0xC0)."},
        ErrorRow{"too_large", std::string(MaxScheduleFileSize + 1, ' '),
                 ": Die Datei ist größer als 16 MB und sicher kein Zeitplan."},
        // JSON syntax, with line and column.
        ErrorRow{"ends_early", "{\n  \"format\": \"lumivo-schedule\",\n  \"version\": 1,\n  \"entries\": []\n",
                 ", Zeile 5, Spalte 1: Die Datei endet mitten im JSON-Text; fehlt eine schließende Klammer?"},
        ErrorRow{"missing_comma", "{\n  \"format\": \"lumivo-schedule\"\n  \"version\": 1\n}",
                 ", Zeile 3, Spalte 11: Kein gültiger JSON-Text (bei „\"“); fehlt davor ein Komma, ein Doppelpunkt, "
                 "ein Anführungszeichen oder eine Klammer?"},
        ErrorRow{"columns_count_characters", "{\"name\": \"Dämmerung\" ]",
                 ", Zeile 1, Spalte 22: Kein gültiger JSON-Text (bei „]“); fehlt davor ein Komma, ein Doppelpunkt, "
                 "ein Anführungszeichen oder eine Klammer?"},
        ErrorRow{"line_break_inside_text", "{\"name\": \"Tag\nNacht\"}",
                 ", Zeile 1, Spalte 14: Kein gültiger JSON-Text (bei das Steuerzeichen U+000A); fehlt davor ein Komma, "
                 "ein Doppelpunkt, ein Anführungszeichen oder eine Klammer?"},
        ErrorRow{"trailing_text", Doc("") + " x",
                 ", Zeile 1, Spalte 60: Kein gültiger JSON-Text (bei „x“); fehlt davor ein Komma, ein Doppelpunkt, "
                 "ein Anführungszeichen oder eine Klammer?"},
        ErrorRow{"duplicate_top_level_key", Doc("", R"(, "speed": 100, "speed": 200)"),
                 ", „speed“: Der Schlüssel steht mehr als einmal in derselben Klammer."},
        ErrorRow{"duplicate_key_in_entry",
                 Doc(Night + R"(, {"name": "A", "start": "01:00", "start": "02:00", "fadein": "00:00", "color": "#000000"})"),
                 ", Eintrag 2, „start“: Der Schlüssel steht mehr als einmal in derselben Klammer."},
        // The top level.
        ErrorRow{"not_an_object", "[1, 2]", ": Erwartet wird ein JSON-Objekt in geschweiften Klammern { }."},
        ErrorRow{"format_missing", R"({"version": 1, "entries": []})", ": Der Schlüssel „format“ fehlt."},
        ErrorRow{"format_other", R"({"format": "lumivo-settings", "version": 1, "entries": []})",
                 ", „format“: Dies ist keine Lumivo-Zeitplandatei (erwartet „lumivo-schedule“, gefunden: "
                 "\"lumivo-settings\")."},
        ErrorRow{"version_missing", R"({"format": "lumivo-schedule", "entries": []})",
                 ": Der Schlüssel „version“ fehlt."},
        ErrorRow{"version_text", R"({"format": "lumivo-schedule", "version": "1", "entries": []})",
                 ", „version“: Erwartet wird eine Versionsnummer ab 1, gefunden: \"1\"."},
        ErrorRow{"version_zero", R"({"format": "lumivo-schedule", "version": 0, "entries": []})",
                 ", „version“: Erwartet wird eine Versionsnummer ab 1, gefunden: 0."},
        ErrorRow{"version_negative", R"({"format": "lumivo-schedule", "version": -1, "entries": []})",
                 ", „version“: Erwartet wird eine Versionsnummer ab 1, gefunden: -1."},
        ErrorRow{"version_fraction", R"({"format": "lumivo-schedule", "version": 1.5, "entries": []})",
                 ", „version“: Erwartet wird eine Versionsnummer ab 1, gefunden: 1.5."},
        // A newer file is refused by its version, before its (changed) contents are looked at.
        ErrorRow{"version_newer", R"({"format": "lumivo-schedule", "version": 4, "entries": {"groups": []}})",
                 ", „version“: Die Datei hat das Format der Version 4; dieses Lumivo liest nur die Versionen 1 bis 3. "
                 "Bitte eine neuere Version von Lumivo verwenden."},
        // Version 1 reads as it always did: three channels, the lamps key passed over.
        ErrorRow{"version_1_channels_as_text", Doc(R"({"name": "H", "start": "00:00", "fadein": "00:00",
                 "color": "#FFFFFF", "channels": "10-21"})"),
                 ", Eintrag 1, „channels“: Erwartet werden drei Kanalnummern [R, G, B] von 1 bis 512, gefunden: "
                 "\"10-21\"."},
        ErrorRow{"version_2_rgb_not_whole_lamps", Doc2(R"({"name": "H", "start": "00:00", "fadein": "00:00",
                 "color": "#FFFFFF", "channels": [1, 2, 3, 4]})"),
                 ", Eintrag 1, „channels“: RGB-Leuchten haben je drei Kanäle (Rot, Grün, Blau); 4 Kanäle ergeben "
                 "keine ganze Zahl von Leuchten. Für Leuchten mit einem Kanal bitte „Einfarbige Leuchten“ wählen."},
        ErrorRow{"version_2_bad_range", Doc2(R"({"name": "H", "start": "00:00", "fadein": "00:00",
                 "color": "#FFFFFF", "channels": "21-10", "lamps": "single"})"),
                 ", Eintrag 1, „channels“: Der Bereich „21-10“ ist verkehrt herum; bitte „10-21“ schreiben."},
        ErrorRow{"version_2_channel_zero", Doc2(R"({"name": "H", "start": "00:00", "fadein": "00:00",
                 "color": "#FFFFFF", "channels": [0], "lamps": "single"})"),
                 ", Eintrag 1, „channels“: Erwartet wird eine Liste von Kanalnummern von 1 bis 512 oder ein Text wie "
                 "\"10-21\", gefunden: [0]."},
        ErrorRow{"version_2_unknown_lamps", Doc2(R"({"name": "H", "start": "00:00", "fadein": "00:00",
                 "color": "#FFFFFF", "channels": [1], "lamps": "weiß"})"),
                 ", Eintrag 1, „lamps“: Erwartet wird \"rgb\" oder \"single\", gefunden: \"weiß\"."},
        ErrorRow{"effect_not_an_object", Doc3(WithEffect(R"("fernseher")")),
                 ", Eintrag 1, „effect“: Erwartet wird ein Effekt in geschweiften Klammern { }, gefunden: "
                 "\"fernseher\"."},
        ErrorRow{"effect_kind_missing", Doc3(WithEffect(R"({"seed": 1})")),
                 ", Eintrag 1, „effect“: Der Schlüssel „kind“ fehlt."},
        ErrorRow{"effect_kind_unknown", Doc3(WithEffect(R"({"kind": "Fernseher"})")),
                 ", Eintrag 1, „effect“, „kind“: Erwartet wird einer der Effekte \"haeuser\", \"fernseher\", "
                 "\"feuer\", \"schweissen\", \"gewitter\", \"neonroehre\", \"natriumdampf\", gefunden: "
                 "\"Fernseher\"."},
        ErrorRow{"effect_seed_negative", Doc3(WithEffect(R"({"kind": "feuer", "seed": -1})")),
                 ", Eintrag 1, „effect“, „seed“: Erwartet wird eine ganze Zahl von 0 bis 4294967295, gefunden: -1."},
        ErrorRow{"effect_seed_too_big", Doc3(WithEffect(R"({"kind": "feuer", "seed": 4294967296})")),
                 ", Eintrag 1, „effect“, „seed“: Erwartet wird eine ganze Zahl von 0 bis 4294967295, gefunden: "
                 "4294967296."},
        ErrorRow{"effect_setting_out_of_range", Doc3(WithEffect(R"({"kind": "gewitter", "interval": 0})")),
                 ", Eintrag 1, „effect“, „interval“: Erwartet wird eine ganze Zahl von 1 bis 600, gefunden: 0."},
        ErrorRow{"effect_setting_text", Doc3(WithEffect(R"({"kind": "haeuser", "dark": "viele"})")),
                 ", Eintrag 1, „effect“, „dark“: Erwartet wird eine ganze Zahl von 0 bis 100, gefunden: \"viele\"."},
        ErrorRow{"entries_missing", R"({"format": "lumivo-schedule", "version": 1})",
                 ": Der Schlüssel „entries“ fehlt."},
        ErrorRow{"entries_not_a_list", R"({"format": "lumivo-schedule", "version": 1, "entries": {}})",
                 ", „entries“: Erwartet wird eine Liste von Einträgen in eckigen Klammern [ ], gefunden: {}."},
        ErrorRow{"speed_too_low", Doc("", R"(, "speed": 9)"), Speed + "9."},
        ErrorRow{"speed_too_high", Doc("", R"(, "speed": 10001)"), Speed + "10001."},
        ErrorRow{"speed_huge", Doc("", R"(, "speed": 18446744073709551615)"), Speed + "18446744073709551615."},
        ErrorRow{"speed_fraction", Doc("", R"(, "speed": 1000.5)"), Speed + "1000.5."},
        ErrorRow{"speed_text", Doc("", R"(, "speed": "schnell")"), Speed + "\"schnell\"."},
        ErrorRow{"use16bit_text", Doc("", R"(, "use16bit": "ja")"),
                 ", „use16bit“: Erwartet wird true oder false, gefunden: \"ja\"."},
        ErrorRow{"autostart_number", Doc("", R"(, "autostart": 1)"),
                 ", „autostart“: Erwartet wird true oder false, gefunden: 1."},
        ErrorRow{"clock_number", Doc("", R"(, "clock": 4)"),
                 ", „clock“: Erwartet wird ein Text in Anführungszeichen, gefunden: 4."},
        ErrorRow{"clock_unknown", Doc("", R"(, "clock": "sbb://uhr")"),
                 ", „clock“: Modelluhr „sbb://uhr“: erwartet wird intern, jmri://RECHNER[:PORT], "
                 "rocrail://RECHNER[:PORT], mrclock[:PORT] oder mqtt://RECHNER[:PORT]/TOPIC."},
        ErrorRow{"clock_bad_port", Doc("", R"(, "clock": "jmri://anlage:0")"),
                 ", „clock“: Modelluhr „jmri://anlage:0“: kein Rechner der Form RECHNER[:PORT] (Port 1 bis 65535)."},
        ErrorRow{"plugin_number", Doc("", R"(, "plugin": 5)"),
                 ", „plugin“: Erwartet wird ein Text in Anführungszeichen, gefunden: 5."},
        // The entries, numbered from 1.
        ErrorRow{"entry_not_an_object", Doc(Night + ", 5"),
                 ", Eintrag 2: Erwartet wird ein Eintrag in geschweiften Klammern { }, gefunden: 5."},
        ErrorRow{"name_missing", WithEntry(R"("name": "Nacht", )", ""), ", Eintrag 2: Der Schlüssel „name“ fehlt."},
        ErrorRow{"start_missing", WithEntry(R"("start": "00:00", )", ""), ", Eintrag 2: Der Schlüssel „start“ fehlt."},
        ErrorRow{"fadein_missing", WithEntry(R"("fadein": "00:00", )", ""),
                 ", Eintrag 2: Der Schlüssel „fadein“ fehlt."},
        ErrorRow{"color_missing", WithEntry(R"(, "color": "#000080")", ""),
                 ", Eintrag 2: Der Schlüssel „color“ fehlt."},
        ErrorRow{"name_number", WithEntry(R"("Nacht")", "7"),
                 ", Eintrag 2, „name“: Erwartet wird ein Text in Anführungszeichen, gefunden: 7."},
        ErrorRow{"name_21_characters", WithEntry(R"("Nacht")", R"("Morgendämmerung am Se")"),
                 ", Eintrag 2, „name“: Der Name „Morgendämmerung am Se“ ist länger als 20 Zeichen."},
        ErrorRow{"start_one_digit_hour", WithEntry(R"("start": "00:00")", R"("start": "7:30")"),
                 ", Eintrag 2, „start“: „7:30“" + NotTime},
        ErrorRow{"start_minute_60", WithEntry(R"("start": "00:00")", R"("start": "12:60")"),
                 ", Eintrag 2, „start“: „12:60“" + NotTime},
        ErrorRow{"start_two_digit_milliseconds", WithEntry(R"("start": "00:00")", R"("start": "12:00:00.50")"),
                 ", Eintrag 2, „start“: „12:00:00.50“" + NotTime},
        ErrorRow{"start_number", WithEntry(R"("start": "00:00")", R"("start": 1230)"),
                 ", Eintrag 2, „start“: Erwartet wird ein Text in Anführungszeichen, gefunden: 1230."},
        ErrorRow{"start_24_00", WithEntry(R"("start": "00:00")", R"("start": "24:00")"),
                 ", Eintrag 2, „start“: „24:00“ liegt nicht zwischen 00:00 und 23:59:59.999."},
        ErrorRow{"fadein_just_over_24_h", WithEntry(R"("fadein": "00:00")", R"("fadein": "24:00:00.001")"),
                 ", Eintrag 2, „fadein“: „24:00:00.001“ liegt nicht zwischen 00:00 und 24:00."},
        ErrorRow{"fadein_text", WithEntry(R"("fadein": "00:00")", R"("fadein": "lang")"),
                 ", Eintrag 2, „fadein“: „lang“" + NotTime},
        ErrorRow{"color_five_digits", WithEntry(R"("#000080")", R"("#12345")"),
                 ", Eintrag 2, „color“: „#12345“ ist keine Farbe der Form #RRGGBB und nicht „automatisch“."},
        ErrorRow{"color_not_hex", WithEntry(R"("#000080")", R"("#GG0000")"),
                 ", Eintrag 2, „color“: „#GG0000“ ist keine Farbe der Form #RRGGBB und nicht „automatisch“."},
        ErrorRow{"color_name", WithEntry(R"("#000080")", R"("rot")"),
                 ", Eintrag 2, „color“: „rot“ ist keine Farbe der Form #RRGGBB und nicht „automatisch“."},
        ErrorRow{"channels_two", WithEntry(R"(})", R"(, "channels": [1, 2]})"),
                 ", Eintrag 2, „channels“: " + Channels + "[1,2]."},
        ErrorRow{"channels_zero", WithEntry(R"(})", R"(, "channels": [0, 2, 3]})"),
                 ", Eintrag 2, „channels“: " + Channels + "[0,2,3]."},
        ErrorRow{"channels_513", WithEntry(R"(})", R"(, "channels": [1, 2, 513]})"),
                 ", Eintrag 2, „channels“: " + Channels + "[1,2,513]."},
        ErrorRow{"channels_negative", WithEntry(R"(})", R"(, "channels": [1, -2, 3]})"),
                 ", Eintrag 2, „channels“: " + Channels + "[1,-2,3]."},
        ErrorRow{"channels_fraction", WithEntry(R"(})", R"(, "channels": [1, 2, 3.5]})"),
                 ", Eintrag 2, „channels“: " + Channels + "[1,2,3.5]."},
        ErrorRow{"channels_text", WithEntry(R"(})", R"(, "channels": "1,2,3"})"),
                 ", Eintrag 2, „channels“: " + Channels + "\"1,2,3\"."},
        ErrorRow{"long_value_shortened", Doc("", R"(, "plugin": ["ein sehr langer Wert, der gekürzt wird"])"),
                 ", „plugin“: Erwartet wird ein Text in Anführungszeichen, gefunden: [\"ein sehr langer We…."},
        // Numbers beyond a double, and control or direction characters where a name or time is read.
        ErrorRow{"speed_1e400", Doc("", R"(, "speed": 1e400)"), ", Zeile 1, Spalte 69: Die Zahl ist zu groß; keine Einstellung einer Zeitplandatei braucht so große "
                 "Zahlen."},
        ErrorRow{"speed_5000_digits", Doc("", R"(, "speed": )" + std::string(5000, '9')), ", Zeile 1, Spalte 69: Die Zahl ist zu groß; keine Einstellung einer Zeitplandatei braucht so große "
                 "Zahlen."},
        ErrorRow{"start_with_nul", WithEntry(R"("start": "00:00")", R"("start": "00:00\u0000")"),
                 ", Eintrag 2, „start“: „00:00\\u0000“" + NotTime},
        ErrorRow{"name_with_nul", WithEntry(R"("Nacht")", R"("Na\u0000cht")"),
                 ", Eintrag 2, „name“: Der Name enthält das Steuerzeichen U+0000; Steuer- und Richtungszeichen sind "
                 "in Namen nicht erlaubt."},
        ErrorRow{"name_with_escape", WithEntry(R"("Nacht")", R"("\u001b[31mNacht")"),
                 ", Eintrag 2, „name“: Der Name enthält das Steuerzeichen U+001B; Steuer- und Richtungszeichen sind "
                 "in Namen nicht erlaubt."},
        ErrorRow{"name_with_newline", WithEntry(R"("Nacht")", R"("Tag\nNacht")"),
                 ", Eintrag 2, „name“: Der Name enthält das Steuerzeichen U+000A; Steuer- und Richtungszeichen sind "
                 "in Namen nicht erlaubt."},
        ErrorRow{"name_with_c1_control", WithEntry(R"("Nacht")", R"("Na\u0085cht")"),
                 ", Eintrag 2, „name“: Der Name enthält das Steuerzeichen U+0085; Steuer- und Richtungszeichen sind "
                 "in Namen nicht erlaubt."},
        ErrorRow{"name_with_right_to_left_override", WithEntry(R"("Nacht")", R"("\u202Ethcan")"),
                 ", Eintrag 2, „name“: Der Name enthält das Richtungszeichen U+202E; Steuer- und Richtungszeichen "
                 "sind in Namen nicht erlaubt."},
        ErrorRow{"name_with_isolate", WithEntry(R"("Nacht")", R"("Na\u2067cht")"),
                 ", Eintrag 2, „name“: Der Name enthält das Richtungszeichen U+2067; Steuer- und Richtungszeichen "
                 "sind in Namen nicht erlaubt."},
        // Every entry is checked, not only the first ones.
        ErrorRow{"fault_in_the_last_of_three_entries", Doc(Night + ", " + Night + ", " + Night + ", 0"),
                 ", Eintrag 4: Erwartet wird ein Eintrag in geschweiften Klammern { }, gefunden: 0."}),
    [](const ::testing::TestParamInfo<ErrorRow>& info) { return std::string(info.param.name); });

// Depth is limited to 64 levels: the document's object is the first, so 63 brackets inside an
// unknown key give 64 levels and are read, while 64 brackets give 65 and are refused; 200000
// brackets must end in the same message rather than a crash.
TEST(ParseScheduleFile, DeepNestingIsRefusedWithoutRunningOutOfStack)
{
    const std::string toodeep = ": Die Klammern sind mehr als 64 Ebenen tief ineinander geschachtelt.";
    EXPECT_EQ(Message(std::string(200000, '[') + std::string(200000, ']')), "Zeitplandatei „t.lumivo“" + toodeep);
    EXPECT_EQ(Message(Doc(std::string(100000, '[') + std::string(100000, ']'))), "Zeitplandatei „t.lumivo“" + toodeep);
    // 63 levels below the top are still read, and an unknown key holding them is passed over.
    EXPECT_EQ(Message(Doc("", ", \"tief\": " + std::string(63, '[') + std::string(63, ']'))), "(gelesen)");
    EXPECT_EQ(Message(Doc("", ", \"tief\": " + std::string(64, '[') + std::string(64, ']'))),
              "Zeitplandatei „t.lumivo“" + toodeep);
}

// Random damage to a valid file: every result is either a valid schedule or our message.
TEST(ParseScheduleFile, DamagedFilesGiveAScheduleOrAMessage)
{
    // A valid file with a seventh entry on channels 4 to 6 in AutomaticColor, a speed and a plugin
    // is the base that each round damages.
    TScheduleFile file;
    file.entries = CreateDefaultTimeEntries();
    file.entries.push_back(Entry("Laternen", 19 * H, 15 * Min, AutomaticColor, 4, 5, 6));
    file.speed = 500;
    file.plugin = "DMX-Monitor";
    const std::string good = FormatScheduleFile(file, "t.lumivo");
    // The fixed seed keeps all 4000 rounds repeatable.
    std::mt19937 random(13);
    int read = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = good;
        // One to four changes per round, so damage also builds up on damage.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            // The position is drawn from the current size, which stays above zero because an
            // emptied text is set to "x".
            const size_t at = random() % bytes.size();
            switch (random() % 3) {
            // Three kinds of damage: a byte set to any of 256 values (so invalid UTF-8 occurs),
            // one to eight bytes removed, or one of the twelve characters of "{}[],:\"0-9e."
            // inserted.
            case 0: bytes[at] = static_cast<char>(random() % 256); break;
            case 1: bytes.erase(at, 1 + random() % 8); break;
            default: bytes.insert(at, 1, "{}[],:\"0-9e."[random() % 12]); break;
            }
            if (bytes.empty()) bytes = "x";
        }
        try {
            const TScheduleFile parsed = ParseScheduleFile(bytes, "t.lumivo");
            ++read;
            for (const TTimeEntry& e : parsed.entries) {
                // Whatever is read must still keep the file's ranges: start below 24 hours
                // (86400000 ms), fade up to 24 hours, a name CutName leaves unchanged, channels
                // from 1 to 512 and a speed from 10 to 10000.
                ASSERT_LT(e.starttime, 86400000u);
                ASSERT_LE(e.fadeintime, 86400000u);
                ASSERT_EQ(CutName(e.name), e.name);
                for (uint16_t ch : e.channel) ASSERT_TRUE(ch >= 1 && ch <= 512);
            }
            if (parsed.speed) {
                ASSERT_TRUE(*parsed.speed >= 10 && *parsed.speed <= 10000);
            }
        } catch (const EScheduleFileError& e) {
            ++refused;
            // rfind from position 0 returns 0 only when the message begins with the file prefix.
            ASSERT_EQ(std::string(e.what()).rfind("Zeitplandatei „t.lumivo“", 0), 0u) << e.what();
        }
    }
    // Both outcomes occur, so the damage reaches both the syntax and the values.
    EXPECT_GT(read, 50);
    // Both counts must be large, so that neither outcome passes by chance.
    EXPECT_GT(refused, 1000);
}

// ---- Clock times -------------------------------------------------------------------------

TEST(ClockTime, ShortestExactFormAndBack)
{
    const struct {
        uint32_t ms;
        const char* text;
    } rows[] = {{0, "00:00"},
                {7 * H + 30 * Min, "07:30"},
                {23 * H + 59 * Min + 59000, "23:59:59"},
                {86399999, "23:59:59.999"},
                {12 * H + 5, "12:00:00.005"},
                {24 * H, "24:00"}};
    // Each time formats to its shortest exact text, with seconds and milliseconds only when they
    // are not zero, and parses back; ms starts at 1 so a parse that leaves it alone fails the
    // 00:00 row. 24:00 is valid here, and the file reader decides where it is allowed.
    for (const auto& row : rows) {
        EXPECT_EQ(FormatClockTime(row.ms), row.text);
        uint32_t ms = 1;
        EXPECT_TRUE(ParseClockTime(row.text, ms)) << row.text;
        EXPECT_EQ(ms, row.ms) << row.text;
    }
    // The rejected texts below cover a one-digit hour, missing digits, wrong separators, 60
    // minutes or seconds, a sign, a trailing blank, a non-digit and four millisecond digits.
    uint32_t ms = 0;
    for (const char* bad : {"", "7:30", "07:3", "07-30", "07:30:", "07:30:5", "07:30:05.", "07:30:05,000",
                            "07:60", "07:30:60", "+7:30", "07:30 ", "0a:30", "07:30:05.1234"})
        EXPECT_FALSE(ParseClockTime(bad, ms)) << bad;
}

// ---- Writing -----------------------------------------------------------------------------

TScheduleFile EveryKey()
{
    // A file that reaches each limit: the last millisecond of the day (86399999), a fade of
    // exactly 24 hours, a name with a quote and a backslash that need escapes, AutomaticColor,
    // channels 512 and 1, and the highest speed, 10000.
    TScheduleFile file;
    file.entries = {
        Entry("Nacht", 0, 0, MakeColor(0, 0, 128)),
        Entry("Morgendämmerung", 3 * H + 30 * Min + 15000, 3 * H, MakeColor(127, 0, 127)),
        Entry("Sonne \"hell\" \\ 20Z.", 86399999, 86400000, 0xFFFFFF),  // 20 characters with escapes
        Entry("Laternen", 19 * H + 30 * Min + 1, 15 * Min + 500, AutomaticColor, 4, 5, 6),
        Entry("Häuser", 20 * H, 0, MakeColor(0x12, 0xAB, 0xEF), 512, 1, 512),
    };
    file.speed = 10000;
    file.use16bit = true;
    file.plugin = "Art-Net (Büro)";
    file.autostart = true;
    return file;
}

TEST(FormatScheduleFile, RoundTripOfEveryKey)
{
    // The file is read back through its own written text three times: with every key, with the
    // other value of each setting, and with the optional keys unset.
    TScheduleFile file = EveryKey();
    ExpectSameFile(ParseScheduleFile(FormatScheduleFile(file, "t.lumivo"), "t.lumivo"), file);
    // And the other values of the settings, with the optional keys left out.
    file.speed = 10;
    file.use16bit = false;
    file.plugin.clear();
    file.autostart = false;
    ExpectSameFile(ParseScheduleFile(FormatScheduleFile(file, "t.lumivo"), "t.lumivo"), file);
    file.speed.reset();
    file.use16bit.reset();
    ExpectSameFile(ParseScheduleFile(FormatScheduleFile(file, "t.lumivo"), "t.lumivo"), file);
}

TEST(FormatScheduleFile, TheClockKeyIsWrittenInItsPlainFormAndReadBack)
{
    const TScheduleFile read =
        ParseScheduleFile(Doc("", R"(, "clock": "rocrail://anlage:8051/")"), "t.lumivo");
    EXPECT_EQ(read.clock, "rocrail://anlage");  // the default port and the slash go
    TScheduleFile file;
    // Each plain clock text has to be written exactly as given and read back unchanged.
    for (const char* clock : {"intern", "jmri://127.0.0.1", "rocrail://anlage:8052", "mrclock", "mrclock:2001",
                              "mqtt://broker:1884/anlage/uhr"}) {
        file.clock = clock;
        const std::string text = FormatScheduleFile(file, "t.lumivo");
        EXPECT_NE(text.find(std::string("\"clock\": \"") + clock + "\""), std::string::npos) << text;
        ExpectSameFile(ParseScheduleFile(text, "t.lumivo"), file);
    }
    // A clock address without a host is refused at writing time too, not only on reading.
    file.clock = "jmri://";
    EXPECT_THROW(FormatScheduleFile(file, "t.lumivo"), EScheduleFileError);
    file.clock.reset();
    // An unset clock writes no "clock" key at all.
    EXPECT_EQ(FormatScheduleFile(file, "t.lumivo").find("clock"), std::string::npos);
}

// Groups of any shape: version 2, the channels as a list text and the kind; a file whose
// groups are all one RGB lamp stays version 1, so an older Lumivo reads it.
TEST(FormatScheduleFile, GroupsOfAnyShapeMakeVersion2AndReadBack)
{
    // One entry on its default RGB channels keeps the file at version 1.
    TScheduleFile file;
    file.entries = {Entry("Himmel", 0, 0, 0x800000)};
    EXPECT_NE(FormatScheduleFile(file, "t").find("\"version\": 1,"), std::string::npos);

    TTimeEntry houses = Entry("Häuser", 19 * H + 30 * Min, 15 * Min, 0x60C0FF);
    // Thirteen single channels are written as "10-21, 30": the run of consecutive channels becomes
    // a range and the lone channel stands after it.
    houses.channel = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 30};
    houses.kind = TLampKind::Single;
    TTimeEntry lamps = Entry("Laternen", 19 * H, 0, 0x60C0FF);
    // Six channels of RGB lamps are written as "4-9" with "lamps": "rgb".
    lamps.channel = {4, 5, 6, 7, 8, 9};
    TTimeEntry one = Entry("Eine", 20 * H, 0, 0xFFFFFF);
    one.channel = {40, 41, 42};
    // Single lamps on three channels need version 2, because a version-1 reader takes three
    // channels as one RGB lamp.
    one.kind = TLampKind::Single;  // three single lamps: version 1 would read one RGB lamp
    file.entries = {file.entries[0], houses, lamps, one};
    const std::string text = FormatScheduleFile(file, "t");
    EXPECT_NE(text.find("\"version\": 2,"), std::string::npos);
    EXPECT_NE(text.find(R"("channels": "10-21, 30", "lamps": "single" })"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("channels": "4-9", "lamps": "rgb" })"), std::string::npos) << text;
    // The default group still writes as a plain list without a "lamps" key.
    EXPECT_NE(text.find(R"("channels": [1, 2, 3] })"), std::string::npos) << text;
    ExpectSameFile(ParseScheduleFile(text, "t"), file);

    // Lists as numbers and ranges as text both read; "lamps" defaults to RGB.
    const TScheduleFile read = ParseScheduleFile(
        Doc2(R"({"name": "A", "start": "00:00", "fadein": "00:00", "color": "#FFFFFF", "channels": [7, 8, 9, 1, 2, 3]},
                {"name": "B", "start": "00:00", "fadein": "00:00", "color": "#FFFFFF", "channels": "5, 1-3",
                 "lamps": "single"})"),
        "t");
    // The channel order is kept as written, not sorted, and "5, 1-3" expands to 5, 1, 2, 3.
    EXPECT_EQ(read.entries[0].channel, (std::vector<uint16_t>{7, 8, 9, 1, 2, 3}));
    EXPECT_EQ(read.entries[0].kind, TLampKind::Rgb);
    EXPECT_EQ(read.entries[1].channel, (std::vector<uint16_t>{5, 1, 2, 3}));
    EXPECT_EQ(read.entries[1].kind, TLampKind::Single);

    // A version-1 file with a "lamps" key (unknown there) reads as RGB, as it always did.
    const TScheduleFile v1 = ParseScheduleFile(
        Doc(R"({"name": "A", "start": "00:00", "fadein": "00:00", "color": "#FFFFFF", "channels": [4, 5, 6],
               "lamps": "single"})"),
        "t");
    EXPECT_EQ(v1.entries[0].kind, TLampKind::Rgb);
}

// Effects need version 3: a version-2 reader would pass the key over and play a plain fade.
TEST(FormatScheduleFile, EffectsMakeVersion3AndReadBack)
{
    TScheduleFile file;
    // The seed 4294967295, the largest 32-bit value, has to be written and read back exactly.
    TTimeEntry houses = Entry("Häuser an", 19 * H + 30 * Min, 30 * Min, 0xFFD080);
    houses.channel = {10, 11, 12, 13, 14, 15};
    houses.kind = TLampKind::Single;
    houses.effect = {TEffectKind::Houses, 4294967295u, 25};
    TTimeEntry tv = Entry("Fernseher", 20 * H, 0, 0xFF9060, 7, 8, 9);
    tv.effect = {TEffectKind::Television, 0, 70};
    file.entries = {Entry("Himmel", 0, 0, 0x800000), houses, tv};
    const std::string text = FormatScheduleFile(file, "t");
    EXPECT_NE(text.find("\"version\": 3,"), std::string::npos) << text;
    // Each kind writes its setting under its own key: "haeuser" uses "dark", "fernseher" uses
    // "strength".
    EXPECT_NE(text.find(R"("lamps": "single", "effect": { "kind": "haeuser", "seed": 4294967295, "dark": 25 } })"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("channels": [7, 8, 9], "effect": { "kind": "fernseher", "seed": 0, "strength": 70 } })"),
              std::string::npos)
        << text;
    ExpectSameFile(ParseScheduleFile(text, "t"), file);

    // Every kind reads back with its own setting's key; a setting left out is its default.
    for (const TEffectInfo& info : Effects()) {
        // The None kind is not an effect, so it is passed over.
        if (info.kind == TEffectKind::None) continue;
        TScheduleFile one;
        one.entries = {Entry("E", 0, 0, 0xFFFFFF)};
        // Seed 7 and the setting's upper limit hi test the top of every setting's range.
        one.entries[0].effect = {info.kind, 7, info.hi};
        ExpectSameFile(ParseScheduleFile(FormatScheduleFile(one, "t"), "t"), one);
        const TScheduleFile plain =
            ParseScheduleFile(Doc3(WithEffect(std::string(R"({"kind": ")") + info.filename + "\"}")), "t");
        // An effect with only "kind" reads with seed 0 and the kind's default setting def.
        EXPECT_EQ(plain.entries[0].effect, (TEntryEffect{info.kind, 0, info.def})) << info.filename;
    }

    // A version-2 file knows no effects: the key is passed over, as unknown keys are.
    const TScheduleFile v2 = ParseScheduleFile(Doc2(WithEffect(R"({"kind": "fernseher"})")), "t");
    EXPECT_EQ(v2.entries[0].effect.kind, TEffectKind::None);

    // An effect with a setting outside its range is not written.
    file.entries[2].effect.param = 101;
    try {
        FormatScheduleFile(file, "t");
        ADD_FAILURE() << "written";
    } catch (const EScheduleFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Zeitplandatei „t“, Eintrag 3: „Fernseher“: Fernseher, Stärke (%): 101 liegt nicht zwischen 0 und 100.");
    }
}

TEST(FormatScheduleFile, OneEntryPerLineInTheDocumentedLayout)
{
    TScheduleFile file;
    // Only the entries are taken from the documented example; the settings are set again here, and
    // autostart stays false as in the example.
    file.entries = ParseScheduleFile(DocumentedExample, "t.lumivo").entries;
    ASSERT_EQ(file.entries.size(), 3u);
    file.speed = 1000;
    file.use16bit = false;
    file.plugin = "DMX-Monitor";
    // The writer ends the text with a line break that the example string lacks, hence the added
    // "\n".
    EXPECT_EQ(FormatScheduleFile(file, "t.lumivo"), std::string(DocumentedExample) + "\n");
}

TEST(FormatScheduleFile, RefusesWhatTheFileCannotHold)
{
    // The editor of old could store times outside the day; such a schedule is not written.
    const struct {
        TTimeEntry entry;
        std::string message;
    } rows[] = {
        {Entry("Spät", 25 * H, 0, 0),
         ", Eintrag 2: Die Startzeit von „Spät“ liegt nach dem Ende des Tages (erlaubt: 00:00 bis 23:59:59.999)."},
        {Entry("Lang", 0, 24 * H + 1, 0), ", Eintrag 2: Die Einblendzeit von „Lang“ ist länger als 24 Stunden."},
        {Entry("Kanal", 0, 0, 0, 1, 0, 3), ", Eintrag 2: Der Kanal 0 von „Kanal“ liegt nicht zwischen 1 und 512."},
    };
    for (const auto& row : rows) {
        TScheduleFile file;
        file.entries = {Entry("Nacht", 0, 0, 0), row.entry};
        // ADD_FAILURE marks a row that was written, since the catch below checks the message only
        // when something is thrown.
        try {
            FormatScheduleFile(file, "t.lumivo");
            ADD_FAILURE() << row.entry.name << " was written";
        } catch (const EScheduleFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Zeitplandatei „t.lumivo“" + row.message);
        }
    }
}

// A temporary folder, removed with everything in it.
class TempFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array.
    TempFolder()
    {
        char pattern[] = "/tmp/lumivo-schedulefile-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    // The folder is removed with everything in it when the test's object goes out of scope, even
    // after a failed ASSERT.
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

    // Lists the folder's entries without "." and "..", sorted so the result does not depend on
    // readdir's order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        DIR* dir = ::opendir(path_.c_str());
        while (dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

// Reads the whole file as binary bytes, with no line-ending changes.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is created or truncated, written and closed within this
// one statement.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file with mode 0640 is replaced; its mode has to stay 0640, its bytes must equal the
// formatter's output, and no temporary file may remain beside it.
TEST(WriteScheduleFile, WritesReadsBackAndKeepsTheFilesMode)
{
    TempFolder folder;
    const std::string path = folder.File("anlage.lumivo");
    Put(path, "alt");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    WriteScheduleFile(path, EveryKey());
    EXPECT_EQ(Contents(path), FormatScheduleFile(EveryKey(), path));
    ExpectSameFile(ReadScheduleFile(path), EveryKey());
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"anlage.lumivo"});
}

// Writing through a symbolic link must put the new text into the file the link points to and leave
// the link a link.
TEST(WriteScheduleFile, ThroughALinkTheLinkStays)
{
    TempFolder folder;
    Put(folder.File("echt.lumivo"), "alt");
    ASSERT_EQ(::symlink("echt.lumivo", folder.File("link.lumivo").c_str()), 0);
    WriteScheduleFile(folder.File("link.lumivo"), EveryKey());
    struct stat st{};
    ASSERT_EQ(::lstat(folder.File("link.lumivo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ExpectSameFile(ReadScheduleFile(folder.File("echt.lumivo")), EveryKey());
}

// Records the calls and fails the one named, the way a full disk or a broken device would.
class FailingCalls : public TFileCalls {
public:
    // failing names the step to fail and error the errno it sets; an empty name fails no step and
    // only records the calls.
    explicit FailingCalls(std::string failing, int error = EIO) : failing_(std::move(failing)), error_(error) {}

    // Open never fails here; O_DIRECTORY tells the folder's open from the temporary file's open in
    // the log.
    int Open(const std::string& path, int flags, mode_t mode) override
    {
        const int fd = TFileCalls::Open(path, flags, mode);
        Log((flags & O_DIRECTORY) ? "open folder" : "open temp");
        return fd;
    }
    ssize_t Write(int fd, const void* data, size_t size) override
    {
        // A failing write first writes half of a buffer longer than one byte and reports that
        // short count, then fails each later call with the set errno.
        if (Fails("write")) {
            // Half of it fits, then the disk is full.
            if (!halfwritten_ && size > 1) {
                halfwritten_ = true;
                return TFileCalls::Write(fd, data, size / 2);
            }
            errno = error_;
            return -1;
        }
        return TFileCalls::Write(fd, data, size);
    }
    int Fsync(int fd) override { return Fails("fsync") ? Failed() : TFileCalls::Fsync(fd); }
    int Close(int fd) override
    {
        // The descriptor is closed for real before the failure is reported.
        const int result = TFileCalls::Close(fd);
        return Fails("close") ? Failed() : result;
    }
    int Rename(const std::string& from, const std::string& to) override
    {
        return Fails("rename") ? Failed() : TFileCalls::Rename(from, to);
    }

    std::vector<std::string> log;

private:
    // Logs the step before deciding, so the failing step appears in the log too.
    bool Fails(const std::string& step)
    {
        Log(step);
        return step == failing_;
    }
    int Failed()
    {
        errno = error_;
        return -1;
    }
    // Repeats in a row are logged once, so several write calls in a row show as a single "write".
    void Log(const std::string& step)
    {
        if (log.empty() || log.back() != step) log.push_back(step);
    }

    std::string failing_;
    int error_;
    bool halfwritten_ = false;
};

// The temporary file is written, flushed and closed before the rename, and the folder is opened,
// flushed and closed after it, in exactly this order.
TEST(WriteScheduleFile, FlushesBeforeTheRenameAndTheFolderAfterIt)
{
    TempFolder folder;
    FailingCalls calls("");
    WriteScheduleFile(folder.File("a.lumivo"), EveryKey(), calls);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"open temp", "write", "fsync", "close", "rename", "open folder",
                                                   "fsync", "close"}));
}

// One failing step: its log name, the errno to set, the step's German name in the message and the
// errno's German text.
struct FailRow {
    const char* step;
    int error;
    std::string what;
    std::string reason;  // German, with the errno name
};

void PrintTo(const FailRow& row, std::ostream* os) { *os << row.step; }

class WriteFailureTest : public ::testing::TestWithParam<FailRow> {};

// Whichever step fails, the old file stays byte for byte, the folder holds only that file, and the
// message names the step and reason and says the old version is kept.
TEST_P(WriteFailureTest, OldFileStaysWholeAndNoTemporaryFileIsLeft)
{
    TempFolder folder;
    const std::string path = folder.File("anlage.lumivo");
    TScheduleFile old;
    old.entries = CreateDefaultTimeEntries();
    // The old version is written first with the real calls.
    WriteScheduleFile(path, old);
    const std::string before = Contents(path);

    FailingCalls calls(GetParam().step, GetParam().error);
    try {
        WriteScheduleFile(path, EveryKey(), calls);
        ADD_FAILURE() << "no failure reported";
    } catch (const EScheduleFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Zeitplandatei „" + path + "“: Die Datei kann nicht gespeichert werden (" +
                                             GetParam().what + ": " + GetParam().reason +
                                             "). Die alte Fassung bleibt erhalten.");
    }
    EXPECT_EQ(Contents(path), before);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"anlage.lumivo"});
    ExpectSameFile(ReadScheduleFile(path), old);
}

// The rename row fails with EXDEV, the errno for a move across file systems.
INSTANTIATE_TEST_SUITE_P(Steps, WriteFailureTest,
                         ::testing::Values(FailRow{"write", ENOSPC, "Schreiben",
                                                   "Kein Speicherplatz mehr auf dem Datenträger (ENOSPC)"},
                                           FailRow{"fsync", EIO, "Sichern auf den Datenträger", "Ein-/Ausgabefehler (EIO)"},
                                           FailRow{"close", EIO, "Schließen", "Ein-/Ausgabefehler (EIO)"},
                                           FailRow{"rename", EXDEV, "Umbenennen",
                                                   "Verschieben über Dateisystemgrenzen nicht möglich (EXDEV)"}),
                         [](const ::testing::TestParamInfo<FailRow>& info) { return std::string(info.param.step); });

// When the parent folder is missing, creating the file fails with ENOENT; the message has no
// sentence about an old version, and the folder stays empty.
TEST(WriteScheduleFile, AMissingFolderIsReportedWithTheReason)
{
    TempFolder folder;
    const std::string path = folder.File("fehlt/a.lumivo");
    try {
        WriteScheduleFile(path, EveryKey());
        ADD_FAILURE() << "no failure reported";
    } catch (const EScheduleFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Zeitplandatei „" + path + "“: Die Datei kann nicht gespeichert werden (Anlegen: "
                                             "Datei oder Ordner nicht gefunden (ENOENT)).");
    }
    EXPECT_TRUE(folder.Names().empty());
}

// A schedule the file cannot hold, a start at 25 hours, is refused before any file is made, so the
// old text and the folder are untouched.
TEST(WriteScheduleFile, AScheduleTheFileCannotHoldLeavesTheOldFile)
{
    TempFolder folder;
    const std::string path = folder.File("a.lumivo");
    Put(path, "alt");
    TScheduleFile file;
    file.entries = {Entry("Spät", 25 * H, 0, 0)};
    EXPECT_THROW(WriteScheduleFile(path, file), EScheduleFileError);
    EXPECT_EQ(Contents(path), "alt");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lumivo"});
}

// A missing file is reported with its path and the German text of ENOENT.
TEST(ReadScheduleFile, MissingFileNamesPathAndReason)
{
    try {
        ReadScheduleFile("/tmp/lumivo-gibt-es-nicht/a.lumivo");
        ADD_FAILURE();
    } catch (const EScheduleFileError& e) {
        // The reason in German, not in the system's English.
        EXPECT_EQ(std::string(e.what()), "Zeitplandatei „/tmp/lumivo-gibt-es-nicht/a.lumivo“: Die Datei kann nicht "
                                         "geöffnet werden: Datei oder Ordner nicht gefunden (ENOENT).");
    }
}

}  // namespace
}  // namespace lumivo
