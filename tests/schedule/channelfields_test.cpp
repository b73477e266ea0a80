// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/channelfields.h"

#include "schedule/schedule.h"
#include "support/exceptions.h"

#include "expectentry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace lumivo {
namespace {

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
    EXPECT_EQ(ChannelsToFields(entries[2]), (TChannelFields{"1", "2", "3"}));
    SaveTimeEntryWithChannels(entries, 2, ValidFields(), {"4", " 5", "512"});
    EXPECT_EQ(entries[2].name, "Laternen");
    EXPECT_EQ(entries[2].starttime, 19u * 3600000u + 30u * 60000u);
    EXPECT_EQ(entries[2].color, 0x60C0FFu);
    EXPECT_EQ(ChannelsToFields(entries[2]), (TChannelFields{"4", "5", "512"}));
}

struct ChannelRow {
    const char* name;
    TChannelFields fields;
    int field;
    std::string message;
};

void PrintTo(const ChannelRow& row, std::ostream* os) { *os << row.name; }

class ChannelFieldErrorTest : public ::testing::TestWithParam<ChannelRow> {};

TEST_P(ChannelFieldErrorTest, NamesTheFieldAndStoresNothing)
{
    const ChannelRow& row = GetParam();
    TTimeEntries entries = CreateDefaultTimeEntries();
    const TTimeEntries before = entries;
    try {
        SaveTimeEntryWithChannels(entries, 1, ValidFields(), row.fields);
        ADD_FAILURE() << "stored";
    } catch (const EChannelFieldError& e) {
        EXPECT_EQ(e.Field(), row.field);
        EXPECT_EQ(std::string(e.what()), row.message);
    }
    for (size_t i = 0; i < entries.size(); ++i) ExpectSameEntry(entries[i], before[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChannelFieldErrorTest,
    ::testing::Values(
        ChannelRow{"red_empty", {"", "2", "3"}, 0, "Kanäle: Bitte den Kanal für Rot eingeben."},
        ChannelRow{"green_blank", {"1", "  ", "3"}, 1, "Kanäle: Bitte den Kanal für Grün eingeben."},
        ChannelRow{"blue_zero", {"1", "2", "0"}, 2, "Kanäle: Der Kanal für Blau muss zwischen 1 und 512 liegen."},
        ChannelRow{"red_513", {"513", "2", "3"}, 0, "Kanäle: Der Kanal für Rot muss zwischen 1 und 512 liegen."},
        ChannelRow{"green_negative", {"1", "-2", "3"}, 1, "Kanäle: Der Kanal für Grün muss zwischen 1 und 512 liegen."},
        ChannelRow{"blue_letters", {"1", "2", "drei"}, 2, "Kanäle (Blau): 'drei' ist kein gültiger Integerwert"},
        ChannelRow{"first_bad_field_wins", {"1", "600", "x"}, 1,
                   "Kanäle: Der Kanal für Grün muss zwischen 1 und 512 liegen."}),
    [](const ::testing::TestParamInfo<ChannelRow>& info) { return std::string(info.param.name); });

TEST(ChannelFields, ABadTimeFieldIsReportedBeforeTheChannelsAndNothingIsStored)
{
    TTimeEntries entries = CreateDefaultTimeEntries();
    const TTimeEntries before = entries;
    TEntryFields fields = ValidFields();
    fields.startminutes = "x";
    try {
        SaveTimeEntryWithChannels(entries, 1, fields, {"0", "0", "0"});
        ADD_FAILURE() << "stored";
    } catch (const EChannelFieldError& e) {
        ADD_FAILURE() << "the channels were reported first: " << e.what();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("'x'"), std::string::npos) << e.what();
    }
    for (size_t i = 0; i < entries.size(); ++i) ExpectSameEntry(entries[i], before[i]);
}

}  // namespace
}  // namespace lumivo
