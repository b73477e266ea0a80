// SPDX-License-Identifier: GPL-3.0-or-later
// One place for addresses: a schedule file's lamp groups decide the DMX address of every colour.
// The player plays the file into the plug-ins' channel buffer, the frame every output sends as it
// is (no output moves an address any more), and the table says what each address holds. The old
// lamp patch only leaves a notice naming the lamp group that does the same.
#include "engine/player.h"
#include "outputs/common/channelbuffer.h"
#include "outputs/common/patchnotice.h"
#include "outputs/common/settings.h"
#include "schedule/schedulefile.h"
#include "support/variant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivo::output {
namespace {

// The player's output: the channel messages as the host hands them to a plug-in.
class BufferBinding : public TOutputBinding {
public:
    bool Loaded() const override { return true; }
    void SendChannelValue(int32_t channel, int64_t value) override
    {
        buffer.Apply(LUMIVO_MSG_CHANNELVALUE, test::VariantI4(channel), test::VariantI8(value));
    }
    std::vector<std::string> Names() const override { return {"Puffer"}; }
    std::string ConnectedName() const override { return "Puffer"; }
    void ConnectAt(int) override {}
    void Disconnect() override {}
    void Release() override {}
    std::optional<TOutputStatus> Status() override { return std::nullopt; }
    ChannelBuffer buffer;
};

// The sky on 1-3, four RGB street lamps on 4-15 in one group, twelve house windows on 20-31 as
// single lamps, a lamp whose colours lie in another order on 40, 42, 41; all set at 00:00.
const char* const Layout = R"({"format": "lumivo-schedule", "version": 2, "entries": [
  {"name": "Himmel", "start": "00:00", "fadein": "00:00", "color": "#102030", "channels": [1, 2, 3]},
  {"name": "Laternen", "start": "00:00", "fadein": "00:00", "color": "#FFC060", "channels": "4-15", "lamps": "rgb"},
  {"name": "Fenster", "start": "00:00", "fadein": "00:00", "color": "#80A0FF", "channels": "20-31", "lamps": "single"},
  {"name": "Quer", "start": "00:00", "fadein": "00:00", "color": "#010203", "channels": "40, 42, 41", "lamps": "rgb"}
]})";

struct AddressRow {
    int address;
    int value;
};

TEST(AddressTable, TheFilesGroupsAreTheAddressesAtThePlugIn)
{
    BufferBinding binding;
    TPlayer player;
    player.SetOutput(&binding);
    player.ApplyFile(ParseScheduleFile(Layout, "anlage.lumivo"), "anlage.lumivo");
    player.SetTime(1000);
    player.Tick(100);  // several output slots
    const DmxFrame frame = binding.buffer.Snapshot();
    std::vector<AddressRow> table = {{1, 0x10}, {2, 0x20}, {3, 0x30}};
    for (int lamp = 0; lamp < 4; ++lamp)
        for (const AddressRow& colour : {AddressRow{4, 0xFF}, AddressRow{5, 0xC0}, AddressRow{6, 0x60}})
            table.push_back({colour.address + 3 * lamp, colour.value});
    for (int address = 16; address <= 19; ++address) table.push_back({address, 0});
    for (int address = 20; address <= 31; ++address) table.push_back({address, 0xFF});  // max of 80, A0, FF
    table.push_back({40, 1});
    table.push_back({42, 2});
    table.push_back({41, 3});
    table.push_back({43, 0});
    table.push_back({512, 0});
    for (const AddressRow& row : table)
        EXPECT_EQ(frame.data[static_cast<size_t>(row.address - 1)], row.value) << "address " << row.address;
    EXPECT_EQ(frame.used, 42);
    player.SetOutput(nullptr);
}

struct NoticeRow {
    const char* settings;
    const char* notice;  // empty: none
};

TEST(AddressTable, AnOldPatchNamesTheLampGroupThatGivesTheSameResult)
{
    const NoticeRow rows[] = {
        {"", ""},
        {"start_address=1\nchannels_per_lamp=3\nlamp_count=1\n", ""},
        {"start_address=1\nchannels_per_lamp=1\nlamp_count=1\n", ""},
        {"start_address=x\nlamp_count=0\n", ""},
        {"start_address=1\nchannels_per_lamp=3\nlamp_count=4\n",
         "Art-Net: Die Leuchtenzuordnung dieser Ausgabe (Startadresse 1, 3 Kanäle je Leuchte, 4 Leuchten) wird nicht "
         "mehr angewendet: Die DMX-Adressen legen jetzt allein die Lampengruppen des Zeitplans fest, für jede Ausgabe "
         "gleich. Dasselbe Ergebnis geben die Einträge auf den Kanälen 1-3 mit den Kanälen „1-12“ (RGB-Leuchten); "
         "Einträge auf späteren Kanälen liegen 9 Kanäle höher (Kanal 4 wird 13)."},
        {"start_address=10\nlamp_count=1\n",
         "Art-Net: Die Leuchtenzuordnung dieser Ausgabe (Startadresse 10, 3 Kanäle je Leuchte, 1 Leuchte) wird nicht "
         "mehr angewendet: Die DMX-Adressen legen jetzt allein die Lampengruppen des Zeitplans fest, für jede Ausgabe "
         "gleich. Dasselbe Ergebnis geben die Einträge auf den Kanälen 1-3 mit den Kanälen „10-12“ (RGB-Leuchten); "
         "Einträge auf späteren Kanälen liegen 9 Kanäle höher (Kanal 4 wird 13)."},
        {"start_address=100\nchannels_per_lamp=1\nlamp_count=5\n",
         "Art-Net: Die Leuchtenzuordnung dieser Ausgabe (Startadresse 100, 1 Kanal je Leuchte, 5 Leuchten) wird "
         "nicht mehr angewendet: Die DMX-Adressen legen jetzt allein die Lampengruppen des Zeitplans fest, für jede "
         "Ausgabe gleich. Dasselbe Ergebnis geben die Einträge auf den Kanälen 1 mit den Kanälen „100-104“ "
         "(Einfarbige Leuchten); Einträge auf späteren Kanälen liegen 103 Kanäle höher (Kanal 2 wird 105)."},
        {"start_address=500\nchannels_per_lamp=3\nlamp_count=9\n",
         "Art-Net: Die Leuchtenzuordnung dieser Ausgabe (Startadresse 500, 3 Kanäle je Leuchte, 9 Leuchten) wird "
         "nicht mehr angewendet: Die DMX-Adressen legen jetzt allein die Lampengruppen des Zeitplans fest, für jede "
         "Ausgabe gleich. Dasselbe Ergebnis geben die Einträge auf den Kanälen 1-3 mit den Kanälen „500-512“ "
         "(RGB-Leuchten); Einträge auf späteren Kanälen liegen 523 Kanäle höher (Kanal 4 wird 527)."},
    };
    for (const NoticeRow& row : rows) {
        Settings settings = Settings::Parse(row.settings);
        const std::optional<LegacyPatch> patch = LegacyPatchOf(settings);
        EXPECT_EQ(patch ? LegacyPatchNotice("Art-Net", *patch) : std::string(), row.notice) << row.settings;
        EXPECT_EQ(HasLegacyPatchKeys(settings), std::string(row.settings).find("=") != std::string::npos);
        RemoveLegacyPatchKeys(settings);
        EXPECT_FALSE(HasLegacyPatchKeys(settings));
        EXPECT_TRUE(settings.Problems().empty()) << row.settings;
    }
}

// What the notice proposes plays the same addresses the patch gave: four street lamps from address 1.
TEST(AddressTable, TheProposedGroupGivesWhatThePatchGave)
{
    const char* const proposed = R"({"format": "lumivo-schedule", "version": 2, "entries": [
      {"name": "Laternen", "start": "00:00", "fadein": "00:00", "color": "#FFC060", "channels": "1-12", "lamps": "rgb"},
      {"name": "Häuser", "start": "00:00", "fadein": "00:00", "color": "#405060", "channels": [13, 14, 15]}
    ]})";
    BufferBinding binding;
    TPlayer player;
    player.SetOutput(&binding);
    player.ApplyFile(ParseScheduleFile(proposed, "neu.lumivo"), "neu.lumivo");
    player.SetTime(1000);
    player.Tick(100);
    const DmxFrame frame = binding.buffer.Snapshot();
    // The patch (1, 3, 4) put channels 1-3 on 1-12 and channel 4 on 13.
    for (int lamp = 0; lamp < 4; ++lamp) {
        EXPECT_EQ(frame.data[static_cast<size_t>(3 * lamp)], 0xFF);
        EXPECT_EQ(frame.data[static_cast<size_t>(3 * lamp + 1)], 0xC0);
        EXPECT_EQ(frame.data[static_cast<size_t>(3 * lamp + 2)], 0x60);
    }
    EXPECT_EQ(frame.data[12], 0x40);
    EXPECT_EQ(frame.data[14], 0x60);
    player.SetOutput(nullptr);
}

}  // namespace
}  // namespace lumivo::output
