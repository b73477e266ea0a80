// SPDX-License-Identifier: GPL-3.0-or-later
// The sACN plug-in against tshark's E1.31 dissector on lo (olad's input and the rate: udp_olad_wire_test).
#include "outputs/common/settings.h"
#include "support/capture.h"
#include "support/wirefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace lumivo::output::test {
namespace {

using namespace std::chrono_literals;

// Each decoded row maps these field names to tshark's text for one packet.
const std::vector<std::string> kE131Fields{"acn.cid",          "acn.dmx.source_name", "acn.dmx.priority",
                                           "acn.dmx.seq_number", "acn.dmx.option_s",    "acn.dmx.option_p",
                                           "acn.dmx.universe",  "acn.dmx.count",       "acn.dmx.start_code2",
                                           "acn.dmx.data",      "ip.dst",              "ip.ttl",
                                           "udp.dstport",       "frame.time_epoch"};
// The E1.31 dissector is off by default; it decodes the channels in decimal with these.
const std::vector<std::string> kE131Args{"--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE", "-o",
                                         "acn.dmx_display_view:Decimal", "-o", "acn.dmx_display_zeros:TRUE"};
// The filter excludes ICMP because ICMP errors quote the UDP datagram they refer to and would
// otherwise match as well.
const char* const kE131Filter = "acn.dmx.universe && !icmp";

class SacnWireTest : public PluginWireTest {
protected:
    // Binds the fixture to the sACN plug-in file and its "sacn" settings base name.
    SacnWireTest() : PluginWireTest(LUMIVO_DMX_SACN_PLUGIN, "sacn") {}

    std::vector<Capture::Row> Packets(const Capture& capture) const
    {
        return capture.Decode(kE131Filter, kE131Fields, kE131Args);
    }
};

TEST_F(SacnWireTest, UnicastPacketsCarryTheValuesAndEndWithThreeTerminations)
{
    // Send is called at spaced times so that the captured frames carry the three values at
    // different stages. The capture is stopped only after Destroy, so the closing terminations are
    // included.
    Capture capture("udp port 5568");
    ASSERT_TRUE(capture.Capturing()) << "dumpcap (package tshark) must run on lo";
    PluginLibrary& plugin = Connect();
    std::this_thread::sleep_for(100ms);
    plugin.Send(1, 200);
    std::this_thread::sleep_for(60ms);
    plugin.Send(2, 100);
    plugin.Send(3, 50);
    std::this_thread::sleep_for(300ms);
    plugin.Destroy();
    capture.Stop();

    const std::string cid = Settings::Load(SettingsFile().string()).Get("cid");
    ASSERT_EQ(cid.size(), 36u) << "a CID is made at the first start and kept";
    const auto rows = Packets(capture);
    ASSERT_GE(rows.size(), 5u);
    const std::vector<int> final{200, 100, 50};
    int previousSequence = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(row.at("acn.cid"), cid);
        EXPECT_EQ(row.at("acn.dmx.source_name"), "Lumivo");
        EXPECT_EQ(row.at("acn.dmx.priority"), "100");
        EXPECT_EQ(row.at("acn.dmx.universe"), "1");
        EXPECT_EQ(row.at("acn.dmx.option_p"), "0");
        EXPECT_EQ(row.at("acn.dmx.start_code2"), "0");
        EXPECT_EQ(row.at("ip.dst"), "127.0.0.1");
        EXPECT_EQ(row.at("udp.dstport"), "5568");
        // The last three rows are the terminations. With 7 rows, these are i = 4, 5 and 6.
        const bool last3 = i + 3 >= rows.size();
        EXPECT_EQ(row.at("acn.dmx.option_s"), last3 ? "1" : "0") << "packet " << i;
        EXPECT_EQ(row.at("acn.dmx.count"), "513");  // start code and the whole universe
        const std::vector<int> data = AcnDmxValues(row.at("acn.dmx.data"));
        ASSERT_EQ(data.size(), 512u);
        for (size_t k = 0; k < final.size(); ++k)
            EXPECT_TRUE(data[k] == 0 || data[k] == final[k]) << "channel " << k + 1 << " = " << data[k];
        // The other 509 channels, 4 to 512, stay 0 throughout.
        EXPECT_EQ(std::count(data.begin() + 3, data.end(), 0), 509);
        if (last3) {
            EXPECT_EQ(std::vector<int>(data.begin(), data.begin() + 3), final);
        }
        const int sequence = std::stoi(row.at("acn.dmx.seq_number"));
        if (previousSequence >= 0) {
            // The sequence number rises by one modulo 256 across every captured packet,
            // terminations included, so no packet is missing or repeated.
            EXPECT_EQ(sequence, (previousSequence + 1) % 256);
        }
        previousSequence = sequence;
    }
}

TEST_F(SacnWireTest, MulticastGoesToTheUniverseGroupWithTtl1)
{
    // Universe 258 gives group 239.255.1.2. A TTL of 1 keeps the multicast traffic from being
    // routed beyond the local link.
    WriteSettings("multicast=true\nuniverse=258\ninterface=127.0.0.1\n");
    Capture capture("udp port 5568");
    ASSERT_TRUE(capture.Capturing());
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 9);
    std::this_thread::sleep_for(200ms);
    plugin.Destroy();
    capture.Stop();

    const auto rows = Packets(capture);
    ASSERT_GE(rows.size(), 4u);  // at least one data packet and the three terminations
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("ip.dst"), "239.255.1.2");
        EXPECT_EQ(row.at("ip.ttl"), "1");
        EXPECT_EQ(row.at("acn.dmx.universe"), "258");
    }
}

TEST_F(SacnWireTest, KeepsItsCidAcrossStarts)
{
    Capture capture("udp port 5568");
    ASSERT_TRUE(capture.Capturing());
    Connect();
    std::this_thread::sleep_for(200ms);
    plugin_->Destroy();
    // The CID is written at the first start. The second Connect reads the same file, so both
    // streams must carry the CID.
    const std::string first = Settings::Load(SettingsFile().string()).Get("cid");
    Connect();
    std::this_thread::sleep_for(200ms);
    plugin_->Destroy();
    capture.Stop();
    EXPECT_EQ(Settings::Load(SettingsFile().string()).Get("cid"), first);
    const auto rows = Packets(capture);
    // Each stream sends at least one data packet and three terminations, so two streams give at
    // least 8 rows.
    ASSERT_GE(rows.size(), 8u);  // two streams, each with its three terminations
    for (const auto& row : rows)
        EXPECT_EQ(row.at("acn.cid"), first);
}

}  // namespace
}  // namespace lumivo::output::test
