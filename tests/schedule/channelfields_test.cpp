// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/channelfields.h"

#include "schedule/schedule.h"
#include "support/exceptions.h"

#include "expectentry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo {
namespace {

// Fields that pass every check (start 19:30, fade-in 0 h 15 min, a colour), so that each test can
// spoil just one of them.
TEntryFields ValidFields()
{
    TEntryFields f;
    f.name = "Laternen";
    f.starthours = "19";
    f.startminutes = "30";
    f.fadeinhours.assign(1, '0');  // = "0" trips GCC 12's -Wrestrict false positive in Release builds
    f.fadeinminutes = "15";
    f.color = 0x60C0FF;
    return f;
}

TEST(ChannelFields, ShowAndStoreTheEntrysChannels)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    // The third default entry starts on channels 1, 2, 3 as RGB.
    EXPECT_EQ(ChannelsToFields(entries[2]), (TChannelFields{"1, 2, 3", TLampKind::Rgb}));
    // The spacing in "4, 5,512" is irregular on purpose; reading does not depend on it.
    SaveTimeEntryWithChannels(entries, 2, ValidFields(), {"4, 5,512", TLampKind::Rgb});
    EXPECT_EQ(entries[2].name, "Laternen");
    // 19 × 3,600,000 + 30 × 60,000 = 70,200,000 ms after midnight.
    EXPECT_EQ(entries[2].starttime, 19u * 3600000u + 30u * 60000u);
    EXPECT_EQ(entries[2].color, 0x60C0FFu);
    EXPECT_EQ(entries[2].channel, (std::vector<uint16_t>{4, 5, 512}));
    // Written back, the list always uses ", " between items.
    EXPECT_EQ(ChannelsToFields(entries[2]), (TChannelFields{"4, 5, 512", TLampKind::Rgb}));
    // Twelve house windows, one channel each.
    SaveTimeEntryWithChannels(entries, 3, ValidFields(), {" 10 - 21 ", TLampKind::Single});
    EXPECT_EQ(entries[3].kind, TLampKind::Single);
    EXPECT_EQ(entries[3].channel.size(), 12u);
    EXPECT_EQ(entries[3].channel.front(), 10);
    EXPECT_EQ(entries[3].channel.back(), 21);
    // A whole run is written back as "a-b" with no spaces.
    EXPECT_EQ(ChannelsToFields(entries[3]), (TChannelFields{"10-21", TLampKind::Single}));
}

// The list as read and as written again.
struct ListRow {
    const char* text;
    // An empty list here stands for the full 1-512, which is checked only by its size.
    std::vector<uint16_t> channels;
    const char* written;
};

TEST(ChannelFields, ListsAndRangesReadAndWriteBack)
{
    // The rows show that order and duplicates are kept ("4-7, 1, 8" is not sorted, "7, 7, 7" stays
    // three), "5-5" shrinks to "5", and neighbouring runs merge ("1-4, 5-8" becomes "1-8").
    const ListRow rows[] = {
        {"1, 2, 3", {1, 2, 3}, "1, 2, 3"},
        {"1,2,3", {1, 2, 3}, "1, 2, 3"},
        {"10-21", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, "10-21"},
        {"4-7, 1, 8", {4, 5, 6, 7, 1, 8}, "4-7, 1, 8"},
        {"5-5", {5}, "5"},
        {"7, 7, 7", {7, 7, 7}, "7, 7, 7"},
        {"1-4, 5-8", {1, 2, 3, 4, 5, 6, 7, 8}, "1-8"},
        {"512", {512}, "512"},
        {"1-512", {}, "1-512"},
    };
    for (const ListRow& row : rows) {
        std::vector<uint16_t> channels;
        ASSERT_EQ(ParseChannelList(row.text, channels), std::nullopt) << row.text;
        if (!row.channels.empty()) {
            EXPECT_EQ(channels, row.channels) << row.text;
        } else {
            EXPECT_EQ(channels.size(), 512u);
        }
        EXPECT_EQ(FormatChannelList(channels), row.written) << row.text;
    }
}

// Plain pointers, no std::string: GCC 12 at -O3 reports a false maybe-uninitialized for strings in rows.
struct ChannelRow {
    const char* name;
    const char* channels;
    TLampKind kind;
    const char* message;
};

// Makes gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const ChannelRow& row, std::ostream* os) { *os << row.name; }

class ChannelFieldErrorTest : public ::testing::TestWithParam<ChannelRow> {};

TEST_P(ChannelFieldErrorTest, NamesTheFieldAndStoresNothing)
{
    const ChannelRow& row = GetParam();
    TTimeEntries entries = CreateDefaultTimeEntries();
    // A copy to show afterwards that a failed save changed no entry.
    const TTimeEntries before = entries;
    try {
        SaveTimeEntryWithChannels(entries, 1, ValidFields(), {row.channels, row.kind});
        ADD_FAILURE() << "stored";
    } catch (const EChannelFieldError& e) {
        // Every row expects field index 0.
        EXPECT_EQ(e.Field(), 0);
        EXPECT_EQ(std::string(e.what()), row.message);
    }
    for (size_t i = 0; i < entries.size(); ++i) ExpectSameEntry(entries[i], before[i]);
}

// Short aliases to keep the rows below on one line.
constexpr TLampKind Rgb = TLampKind::Rgb;
constexpr TLampKind Single = TLampKind::Single;

// The lambda turns each row's name into the test name, e.g.
// …/ChannelFieldErrorTest.NamesTheFieldAndStoresNothing/zero, so the names must keep to letters,
// digits and underscores. In "500-513" the first channel out of range (513) is named, "1-512, 1"
// makes 513 channels, and "1-4" as RGB leaves 4 channels, not a multiple of three.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChannelFieldErrorTest,
    ::testing::Values(
        ChannelRow{"empty", "", Rgb, "Kanäle: Bitte die Kanäle eingeben, z. B. „1, 2, 3“ oder „10-21“."},
        ChannelRow{"blank", "   ", Single, "Kanäle: Bitte die Kanäle eingeben, z. B. „1, 2, 3“ oder „10-21“."},
        ChannelRow{"zero", "1, 2, 0", Rgb, "Kanäle: Der Kanal 0 liegt nicht zwischen 1 und 512."},
        ChannelRow{"range_beyond_512", "500-513", Single, "Kanäle: Der Kanal 513 liegt nicht zwischen 1 und 512."},
        ChannelRow{"negative", "1, -2, 3", Rgb,
                   "Kanäle: „-2“ ist weder eine Kanalnummer noch ein Bereich wie „10-21“."},
        ChannelRow{"letters", "1, 2, drei", Rgb,
                   "Kanäle: „drei“ ist weder eine Kanalnummer noch ein Bereich wie „10-21“."},
        ChannelRow{"spaces_not_commas", "1 2 3", Rgb,
                   "Kanäle: „1 2 3“ ist weder eine Kanalnummer noch ein Bereich wie „10-21“."},
        ChannelRow{"empty_between_commas", "1,,2", Single, "Kanäle: Zwischen zwei Kommas fehlt ein Kanal."},
        ChannelRow{"trailing_comma", "1, 2, 3,", Rgb, "Kanäle: Zwischen zwei Kommas fehlt ein Kanal."},
        ChannelRow{"reversed_range", "21-10", Single,
                   "Kanäle: Der Bereich „21-10“ ist verkehrt herum; bitte „10-21“ schreiben."},
        ChannelRow{"more_than_512", "1-512, 1", Single, "Kanäle: Ein Eintrag kann höchstens 512 Kanäle steuern."},
        ChannelRow{"rgb_not_whole_lamps", "1-4", Rgb,
                   "Kanäle: RGB-Leuchten haben je drei Kanäle (Rot, Grün, Blau); 4 Kanäle ergeben keine ganze Zahl "
                   "von Leuchten. Für Leuchten mit einem Kanal bitte „Einfarbige Leuchten“ wählen."}),
    [](const ::testing::TestParamInfo<ChannelRow>& info) { return std::string(info.param.name); });

TEST(ChannelFields, ABadTimeFieldIsReportedBeforeTheChannelsAndNothingIsStored)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    const TTimeEntries before = entries;
    TEntryFields fields = ValidFields();
    // The start minutes and the channels "0" are both bad; the time must be reported first.
    fields.startminutes = "x";
    try {
        SaveTimeEntryWithChannels(entries, 1, fields, {"0", TLampKind::Rgb});
        ADD_FAILURE() << "stored";
    } catch (const EChannelFieldError& e) {
        // A channel error is caught in its own handler first, so that it fails the test rather
        // than passing as the general Exception below.
        ADD_FAILURE() << "the channels were reported first: " << e.what();
    } catch (const Exception& e) {
        // The time error must quote the bad text 'x'.
        EXPECT_NE(std::string(e.what()).find("'x'"), std::string::npos) << e.what();
    }
    for (size_t i = 0; i < entries.size(); ++i) ExpectSameEntry(entries[i], before[i]);
}

}  // namespace
}  // namespace lumivo
