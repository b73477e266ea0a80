// SPDX-License-Identifier: GPL-3.0-or-later
// Byte layouts of the three wire formats, checked against the published field positions.
#include "outputs/artnet/artdmx.h"
#include "outputs/common/udp.h"
#include "outputs/sacn/e131.h"
#include "outputs/usbpro/usbproframe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace lumivo::output {
namespace {

// Channel i holds i × 7 + 1 cut to 8 bits, so neighbouring channels differ and a wrong offset
// shows. For example, index 36 holds 253 and index 37 holds 260 − 256 = 4.
std::array<uint8_t, 512> Ramp()
{
    std::array<uint8_t, 512> channels{};
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i] = static_cast<uint8_t>(i * 7 + 1);
    return channels;
}

// Reads two bytes at at as a big-endian number. Each byte is promoted to int before the shift, so
// 0x02 0x6E gives 622.
int Be16(const std::vector<uint8_t>& p, size_t at)
{
    return p[at] << 8 | p[at + 1];
}

// ---- Art-Net ----

TEST(ArtDmx, HeaderFields)
{
    const auto channels = Ramp();
    // Port address 0x1234 is split into SubUni 0x34 (the low byte) and Net 0x12. Six channels
    // follow the 18-byte header.
    const std::vector<uint8_t> p = BuildArtDmx(0x1234, 200, channels.data(), 6);
    ASSERT_EQ(p.size(), 18u + 6u);
    // The identifier is eight bytes including its trailing NUL, so both strings are built with an
    // explicit length of 8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()), 8), std::string("Art-Net\0", 8));
    EXPECT_EQ(p[8], 0x00);  // OpCode 0x5000 little-endian
    EXPECT_EQ(p[9], 0x50);
    EXPECT_EQ(Be16(p, 10), 14);  // ProtVer big-endian
    EXPECT_EQ(p[12], 200);       // Sequence
    EXPECT_EQ(p[13], 0);         // Physical
    EXPECT_EQ(p[14], 0x34);      // SubUni
    EXPECT_EQ(p[15], 0x12);      // Net
    EXPECT_EQ(Be16(p, 16), 6);   // Length big-endian
    EXPECT_TRUE(std::equal(p.begin() + 18, p.end(), channels.begin()));
}

// used is the number of channels passed in; length is the Length field expected in the header and
// the number of data bytes that follow.
struct LengthRow {
    const char* name;
    int used;
    int length;
};

// ctest and failure messages show the row by its name, not by its bytes.
void PrintTo(const LengthRow& row, std::ostream* os) { *os << row.name; }

class ArtDmxLengthTest : public ::testing::TestWithParam<LengthRow> {};

TEST_P(ArtDmxLengthTest, EvenBetween2And512)
{
    const auto channels = Ramp();
    // The Length field is rounded up to an even number and is at least 2. Zero channels therefore
    // still send 2, and 3 becomes 4.
    EXPECT_EQ(ArtDmxLength(GetParam().used), GetParam().length);
    const std::vector<uint8_t> p = BuildArtDmx(0, 1, channels.data(), GetParam().used);
    EXPECT_EQ(Be16(p, 16), GetParam().length);
    EXPECT_EQ(p.size(), 18u + static_cast<size_t>(GetParam().length));
}

INSTANTIATE_TEST_SUITE_P(Rows, ArtDmxLengthTest,
                         ::testing::Values(LengthRow{"NothingYetSendsTwo", 0, 2}, LengthRow{"OneRoundsUpToTwo", 1, 2},
                                           LengthRow{"ThreeRoundsUpToFour", 3, 4}, LengthRow{"SixStays", 6, 6},
                                           LengthRow{"OddHighRoundsUp", 511, 512}, LengthRow{"Full", 512, 512}),
                         ::testing::PrintToStringParamName());

TEST(ArtDmx, PortAddressIsCutTo15Bits)
{
    const auto channels = Ramp();
    // A port address has 15 bits. 0xFFFF keeps all of SubUni (0xFF) and loses the top bit of Net
    // (0x7F).
    const std::vector<uint8_t> p = BuildArtDmx(0xFFFF, 1, channels.data(), 2);
    EXPECT_EQ(p[14], 0xFF);
    EXPECT_EQ(p[15], 0x7F);
}

TEST(ArtDmx, SequenceRunsFrom1To255AndSkipsZero)
{
    uint8_t sequence = 0;
    std::vector<int> seen;
    // Starting from 0, the 256 calls give 1 to 255, then 1 again: for i below 255, seen[i] is i +
    // 1, and the wrap skips 0.
    for (int i = 0; i < 256; ++i) {
        sequence = NextArtDmxSequence(sequence);
        seen.push_back(sequence);
    }
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen[253], 254);
    EXPECT_EQ(seen[254], 255);
    EXPECT_EQ(seen[255], 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
}

// ---- E1.31 ----

class E131Test : public ::testing::Test {
protected:
    // The CID bytes 1 to 16 are all distinct, so the byte-by-byte check at offset 22 also catches
    // shifted or reordered bytes.
    E131Source source{Cid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "Lumivo", 100};
    std::array<uint8_t, 512> channels = Ramp();
};

TEST_F(E131Test, FullUniverseLayout)
{
    // 512 channels give 126 header bytes + 512 = 638. Each PDU length counts from its own offset:
    // 638 − 16 = 622 for the root, 638 − 38 = 600 for framing and 638 − 115 = 523 for DMP, each
    // with flags 0x7 in the top nibble.
    const std::vector<uint8_t> p = BuildE131Data(source, 0x0102, 77, 0, channels.data(), 512);
    ASSERT_EQ(p.size(), 638u);
    EXPECT_EQ(Be16(p, 0), 0x0010);
    EXPECT_EQ(Be16(p, 2), 0x0000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[4]), 12), std::string("ASC-E1.17\0\0\0", 12));
    EXPECT_EQ(Be16(p, 16), 0x7000 | 622);       // root PDU flags and length
    // Two 16-bit reads are joined into the 32-bit vector field.
    EXPECT_EQ(Be16(p, 18) << 16 | Be16(p, 20), 4);  // VECTOR_ROOT_E131_DATA
    EXPECT_TRUE(std::equal(source.cid.begin(), source.cid.end(), p.begin() + 22));
    EXPECT_EQ(Be16(p, 38), 0x7000 | 600);       // framing PDU
    EXPECT_EQ(Be16(p, 40) << 16 | Be16(p, 42), 2);  // VECTOR_E131_DATA_PACKET
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44])), "Lumivo");
    // The source name field is 64 bytes, from 44 to 107, so its last byte is 44 + 63.
    EXPECT_EQ(p[44 + 63], 0);  // the name stays terminated
    EXPECT_EQ(p[108], 100);    // priority
    EXPECT_EQ(Be16(p, 109), 0);
    EXPECT_EQ(p[111], 77);     // sequence
    EXPECT_EQ(p[112], 0);      // options
    EXPECT_EQ(Be16(p, 113), 0x0102);
    EXPECT_EQ(Be16(p, 115), 0x7000 | 523);      // DMP PDU
    EXPECT_EQ(p[117], 0x02);
    EXPECT_EQ(p[118], 0xA1);
    EXPECT_EQ(Be16(p, 119), 0);
    EXPECT_EQ(Be16(p, 121), 1);
    // The property count is 513: the start code plus 512 channels.
    EXPECT_EQ(Be16(p, 123), 513);
    EXPECT_EQ(p[125], 0);  // start code
    EXPECT_TRUE(std::equal(p.begin() + 126, p.end(), channels.begin()));
}

TEST_F(E131Test, ShortFrameShrinksEveryLength)
{
    // With 3 channels the packet is 129 bytes. Each length, masked to its low 12 bits, still
    // counts from its own PDU offset, and the property count is 1 + 3 = 4.
    const std::vector<uint8_t> p = BuildE131Data(source, 1, 0, 0, channels.data(), 3);
    ASSERT_EQ(p.size(), 126u + 3u);
    EXPECT_EQ(Be16(p, 16) & 0x0FFF, static_cast<int>(p.size()) - 16);
    EXPECT_EQ(Be16(p, 38) & 0x0FFF, static_cast<int>(p.size()) - 38);
    EXPECT_EQ(Be16(p, 115) & 0x0FFF, static_cast<int>(p.size()) - 115);
    EXPECT_EQ(Be16(p, 123), 4);
}

TEST_F(E131Test, TerminationSetsTheStreamTerminatedBit)
{
    const std::vector<uint8_t> p = BuildE131Data(source, 1, 0, kE131OptionStreamTerminated, channels.data(), 3);
    // The stream-terminated option is bit 0x40 of the options byte at 112.
    EXPECT_EQ(p[112], 0x40);
}

TEST_F(E131Test, LongSourceNameIsCutAndTerminated)
{
    // An 80-character name is cut to 63 characters, followed by the NUL at the end of the 64-byte
    // field.
    source.name = std::string(80, 'x');
    const std::vector<uint8_t> p = BuildE131Data(source, 1, 0, 0, channels.data(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44])), std::string(63, 'x'));
}

struct GroupRow {
    const char* name;
    uint16_t universe;
    const char* group;
};

void PrintTo(const GroupRow& row, std::ostream* os) { *os << row.name; }

class E131GroupTest : public ::testing::TestWithParam<GroupRow> {};

TEST_P(E131GroupTest, MulticastGroupOfTheUniverse)
{
    EXPECT_EQ(FormatIpv4(E131MulticastGroup(GetParam().universe)), GetParam().group);
}

INSTANTIATE_TEST_SUITE_P(Rows, E131GroupTest,
                         ::testing::Values(GroupRow{"Universe1", 1, "239.255.0.1"},
                                           GroupRow{"Universe258", 258, "239.255.1.2"},
                                           GroupRow{"Universe63999", 63999, "239.255.249.255"}),
                         ::testing::PrintToStringParamName());

TEST(Cid, RandomIsVersion4AndRoundTripsAsText)
{
    const Cid a = NewRandomCid();
    const Cid b = NewRandomCid();
    EXPECT_NE(a, b);
    // A version 4 CID has 4 in the high nibble of byte 6 and the bits 10 at the top of byte 8.
    EXPECT_EQ(a[6] >> 4, 4);
    EXPECT_EQ(a[8] & 0xC0, 0x80);
    const std::string text = FormatCid(a);
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(ParseCid(text), a);
}

TEST(Cid, ParseRejectsBrokenText)
{
    // The parser accepts 32 hex digits without hyphens, in upper or lower case. It rejects empty
    // or short text and non-hex digits.
    EXPECT_FALSE(ParseCid(""));
    EXPECT_FALSE(ParseCid("0102"));
    EXPECT_FALSE(ParseCid("zz0102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(ParseCid("000102030405060708090A0B0C0D0E0F"),
              (Cid{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

// ---- Enttec DMX USB Pro ----

TEST(UsbProDmx, FullUniverseMessage)
{
    const auto channels = Ramp();
    // 512 channels give 4 header bytes + 513 data bytes (the start code plus the channels) + the
    // end byte = 518. Label 6 sends DMX, and the data length is stored low byte first.
    const std::vector<uint8_t> m = BuildUsbProDmx(channels.data(), 512);
    ASSERT_EQ(m.size(), 518u);
    EXPECT_EQ(m[0], 0x7E);
    EXPECT_EQ(m[1], 6);
    EXPECT_EQ(m[2], 513 & 0xFF);  // length LSB first
    EXPECT_EQ(m[3], 513 >> 8);
    EXPECT_EQ(m[4], 0);           // start code
    EXPECT_TRUE(std::equal(m.begin() + 5, m.end() - 1, channels.begin()));
    EXPECT_EQ(m.back(), 0xE7);
}

TEST(UsbProDmx, ShortFramesArePaddedTo24Channels)
{
    std::array<uint8_t, 512> channels{};
    channels[0] = 255;
    channels[2] = 128;
    // Three channels are padded to 24, so the length is 25 (start code plus 24 channels) and the
    // padding bytes are zero.
    const std::vector<uint8_t> m = BuildUsbProDmx(channels.data(), 3);
    const std::vector<uint8_t> expected = [] {
        std::vector<uint8_t> e{0x7E, 6, 25, 0, 0, 255, 0, 128};
        e.resize(5 + 24, 0);
        e.push_back(0xE7);
        return e;
    }();
    EXPECT_EQ(m, expected);
}

// ---- addresses ----

TEST(Udp, BroadcastOnlyForTheLimitedOrAnInterfaceBroadcast)
{
    const std::vector<in_addr> interfaces{*ParseIpv4("192.168.1.255")};
    EXPECT_TRUE(IsBroadcast(*ParseIpv4("255.255.255.255"), interfaces));
    EXPECT_TRUE(IsBroadcast(*ParseIpv4("192.168.1.255"), interfaces));
    EXPECT_FALSE(IsBroadcast(*ParseIpv4("127.0.0.1"), interfaces));
    EXPECT_FALSE(IsBroadcast(*ParseIpv4("192.168.1.20"), interfaces));
    EXPECT_FALSE(IsBroadcast(*ParseIpv4("10.0.0.255"), interfaces));
}

TEST(Udp, ParsesOnlyDottedIpv4)
{
    EXPECT_TRUE(ParseIpv4("127.0.0.1"));
    EXPECT_FALSE(ParseIpv4("localhost"));
    // 256 does not fit in an octet, and host names are not resolved.
    EXPECT_FALSE(ParseIpv4("256.1.1.1"));
    EXPECT_FALSE(ParseIpv4(""));
    EXPECT_TRUE(IsMulticast(*ParseIpv4("239.255.0.1")));
    EXPECT_FALSE(IsMulticast(*ParseIpv4("127.0.0.1")));
}

}  // namespace
}  // namespace lumivo::output
