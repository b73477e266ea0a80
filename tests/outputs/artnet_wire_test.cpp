// SPDX-License-Identifier: GPL-3.0-or-later
// The Art-Net plug-in against tshark's Art-Net dissector on lo (olad's input and the rate: udp_olad_wire_test).
#include "outputs/artnet/artdmx.h"
#include "support/capture.h"
#include "support/wirefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lumivo::output::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kArtDmxFields{"artnet.header.id",      "artnet.header.opcode",   "artnet.header.protver",
                                             "artnet.output.sequence", "artnet.output.physical", "artnet.output.universe",
                                             "artnet.output.length",   "dmx_chan.data_filter",   "ip.dst",
                                             "udp.dstport",            "frame.time_epoch"};
// ICMP "port unreachable" quotes the packet, and tshark would decode that copy too.
const char* const kArtDmxFilter = "artnet.output && !icmp";

// A receiver on the Art-Net port on lo: it tells when a state went out, instead of a guess how long that takes.
class ArtDmxReceiver {
public:
    ArtDmxReceiver()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6454);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~ArtDmxReceiver()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    ArtDmxReceiver(const ArtDmxReceiver&) = delete;
    ArtDmxReceiver& operator=(const ArtDmxReceiver&) = delete;
    bool Ok() const { return fd_ >= 0; }

    // Polls until an ArtDmx packet arrives whose channels satisfy match (or the generous timeout passes);
    // the packets before it are read and dropped.
    template <typename Match>
    bool WaitFor(Match match)
    {
        return WaitUntil([&] {
            std::array<uint8_t, 600> packet{};
            ssize_t n;
            while ((n = recv(fd_, packet.data(), packet.size(), 0)) >= 18) {
                const size_t length = static_cast<size_t>(packet[16] << 8 | packet[17]);
                if (static_cast<size_t>(n) >= 18 + length &&
                    match(std::vector<int>(packet.begin() + 18, packet.begin() + 18 + static_cast<long>(length))))
                    return true;
            }
            return false;
        });
    }

    // Polls until a packet carrying exactly these channels arrives.
    bool WaitFor(const std::vector<int>& channels)
    {
        return WaitFor([&](const std::vector<int>& got) { return got == channels; });
    }

private:
    int fd_ = -1;
};

class ArtNetWireTest : public PluginWireTest {
protected:
    ArtNetWireTest() : PluginWireTest(LUMIVO_DMX_ARTNET_PLUGIN, "artnet") {}
};

TEST_F(ArtNetWireTest, DecodedFramesCarryTheValuesSent)
{
    Capture capture("udp port 6454");
    ASSERT_TRUE(capture.Capturing()) << "dumpcap (package tshark) must run on lo";
    ArtDmxReceiver receiver;
    ASSERT_TRUE(receiver.Ok());
    PluginLibrary& plugin = Connect();
    // Each state is seen on the wire before the next change, so the capture holds at least three frames.
    plugin.Send(1, 10);
    EXPECT_TRUE(receiver.WaitFor({10, 0}));
    plugin.Send(2, 20);
    EXPECT_TRUE(receiver.WaitFor({10, 20}));
    plugin.Send(3, 30);
    plugin.Send(6, 255);
    plugin.Send(0, 99);    // ignored: no channel 0
    plugin.Send(2, 300);   // ignored: above 255
    const std::vector<int> final{10, 20, 30, 0, 0, 255};
    EXPECT_TRUE(receiver.WaitFor(final));
    plugin.Destroy();
    capture.Stop();

    const auto rows = capture.Decode(kArtDmxFilter, kArtDmxFields);
    ASSERT_GE(rows.size(), 3u);
    int previousSequence = -1;
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("artnet.header.id"), "Art-Net");
        EXPECT_EQ(row.at("artnet.header.opcode"), "0x5000");
        EXPECT_EQ(row.at("artnet.header.protver"), "14");
        EXPECT_EQ(row.at("artnet.output.physical"), "0");
        EXPECT_EQ(row.at("artnet.output.universe"), "0");
        EXPECT_EQ(row.at("ip.dst"), "127.0.0.1");
        EXPECT_EQ(row.at("udp.dstport"), "6454");
        const int length = std::stoi(row.at("artnet.output.length"));
        EXPECT_EQ(length % 2, 0);
        EXPECT_GE(length, 2);
        const std::vector<int> data = HexBytes(row.at("dmx_chan.data_filter"));
        ASSERT_EQ(static_cast<int>(data.size()), length);
        // Every frame is a state the buffer went through: each channel 0 or the value it was given.
        for (size_t i = 0; i < data.size() && i < final.size(); ++i)
            EXPECT_TRUE(data[i] == 0 || data[i] == final[i]) << "channel " << i + 1 << " = " << data[i];
        const int sequence = std::stoi(row.at("artnet.output.sequence"));
        EXPECT_EQ(sequence, previousSequence < 0 ? 1 : previousSequence % 255 + 1);
        previousSequence = sequence;
    }
    EXPECT_EQ(rows.back().at("artnet.output.length"), "6");
    EXPECT_EQ(HexBytes(rows.back().at("dmx_chan.data_filter")), final);
}

// A settings file with the old lamp patch (three lamps from address 10): no longer applied, every channel
// of the program goes to its own address, as tshark's Art-Net dissector reads the frames.
TEST_F(ArtNetWireTest, AnOldLampPatchLeavesEveryChannelOnItsAddress)
{
    WriteSettings("address=127.0.0.1\nuniverse=0\nstart_address=10\nchannels_per_lamp=3\nlamp_count=3\n");
    Capture capture("udp port 6454");
    ASSERT_TRUE(capture.Capturing());
    ArtDmxReceiver receiver;
    ASSERT_TRUE(receiver.Ok());
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 200);
    plugin.Send(2, 100);
    plugin.Send(3, 50);
    plugin.Send(4, 7);
    plugin.Send(5, 0);
    plugin.Send(6, 0);  // the highest channel used
    EXPECT_TRUE(receiver.WaitFor({200, 100, 50, 7, 0, 0}));
    plugin.Destroy();
    capture.Stop();

    const auto rows = capture.Decode(kArtDmxFilter, kArtDmxFields);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().at("artnet.output.length"), "6");
    EXPECT_EQ(HexBytes(rows.back().at("dmx_chan.data_filter")), (std::vector<int>{200, 100, 50, 7, 0, 0}));
}

TEST_F(ArtNetWireTest, SendsToTheConfiguredPortAddress)
{
    WriteSettings("address=127.0.0.1\nuniverse=4660\n");  // 0x1234: Net 0x12, Sub-Net 3, Universe 4
    Capture capture("udp port 6454");
    ASSERT_TRUE(capture.Capturing());
    ArtDmxReceiver receiver;
    ASSERT_TRUE(receiver.Ok());
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 1);
    // Channels 2-6 may still hold what the test before set: the plug-in's buffer outlives a connection.
    EXPECT_TRUE(receiver.WaitFor([](const std::vector<int>& channels) { return channels.at(0) == 1; }));
    plugin.Destroy();
    capture.Stop();

    const auto rows = capture.Decode(kArtDmxFilter, kArtDmxFields);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows)
        EXPECT_EQ(row.at("artnet.output.universe"), "4660");
}

TEST_F(ArtNetWireTest, AnInvalidAddressSendsNothingAndDoesNotBreakThePlugin)
{
    WriteSettings("address=irgendwo\nuniverse=0\n");
    Capture capture("udp port 6454");
    ASSERT_TRUE(capture.Capturing());
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 50);
    std::this_thread::sleep_for(300ms);
    plugin.Destroy();
    // A frame of the test's own shows that the capture would have seen one from the plug-in.
    const std::array<uint8_t, 512> zeros{};
    const std::vector<uint8_t> probe = BuildArtDmx(7, 1, zeros.data(), 2);
    ASSERT_TRUE(SendUdpToLoopback(6454, std::string(probe.begin(), probe.end())));
    capture.Stop();

    const auto rows = capture.Decode(kArtDmxFilter, kArtDmxFields);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("artnet.output.universe"), "7");
}

}  // namespace
}  // namespace lumivo::output::test
