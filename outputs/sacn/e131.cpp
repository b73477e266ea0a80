// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/sacn/e131.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <random>

namespace lumivo::output {
namespace {

// Fields are written big-endian, most significant byte first.
void Put16(std::vector<uint8_t>& packet, size_t at, uint16_t value)
{
    packet[at] = static_cast<uint8_t>(value >> 8);
    packet[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

// The high half goes first, so 0x00000004 becomes bytes 00 00 00 04.
void Put32(std::vector<uint8_t>& packet, size_t at, uint32_t value)
{
    Put16(packet, at, static_cast<uint16_t>(value >> 16));
    Put16(packet, at + 2, static_cast<uint16_t>(value & 0xFFFF));
}

// Flags 0x7 in the top nibble, then the PDU length from this field to the end of the packet.
void PutFlagsAndLength(std::vector<uint8_t>& packet, size_t at)
{
    // Each layer's length runs from its own flags field to the end of the packet, which is why the
    // packet must already have its final size.
    Put16(packet, at, static_cast<uint16_t>(0x7000 | ((packet.size() - at) & 0x0FFF)));
}

}  // namespace

std::vector<uint8_t> BuildE131Data(const E131Source& source, uint16_t universe, uint8_t sequence, uint8_t options,
                                   const uint8_t* channels, int count)
{
    // Out-of-range counts are clamped: 0 becomes 1, 600 becomes 512; the packet is zero-filled, so
    // skipped fields stay 0.
    count = std::clamp(count, 1, 512);
    std::vector<uint8_t> packet(static_cast<size_t>(kE131HeaderSize + count), 0);

    // Root layer
    Put16(packet, 0, 0x0010);  // preamble size
    Put16(packet, 2, 0x0000);  // post-amble size
    // The 12-byte packet identifier, padded with zero bytes.
    std::memcpy(&packet[4], "ASC-E1.17\0\0\0", 12);
    PutFlagsAndLength(packet, 16);
    Put32(packet, 18, 0x00000004);  // VECTOR_ROOT_E131_DATA
    std::memcpy(&packet[22], source.cid.data(), 16);

    // Framing layer
    PutFlagsAndLength(packet, 38);
    Put32(packet, 40, 0x00000002);  // VECTOR_E131_DATA_PACKET
    // At most 63 bytes are copied, so the last byte of the 64-byte name field stays zero as
    // terminator.
    std::memcpy(&packet[44], source.name.data(), std::min<size_t>(source.name.size(), 63));  // rest stays 0
    packet[108] = source.priority;
    Put16(packet, 109, 0);  // no synchronization universe
    packet[111] = sequence;
    packet[112] = options;
    Put16(packet, 113, universe);

    // DMP layer
    PutFlagsAndLength(packet, 115);
    packet[117] = 0x02;        // VECTOR_DMP_SET_PROPERTY
    packet[118] = 0xA1;        // address and data type
    Put16(packet, 119, 0x0000);  // first property address
    Put16(packet, 121, 0x0001);  // address increment
    // The property count includes the start code: 512 channels give 513.
    Put16(packet, 123, static_cast<uint16_t>(count + 1));
    packet[125] = 0x00;        // DMX start code
    std::memcpy(&packet[126], channels, static_cast<size_t>(count));
    return packet;
}

in_addr E131MulticastGroup(uint16_t universe)
{
    in_addr group{};
    group.s_addr = htonl((239u << 24) | (255u << 16) | universe);
    return group;
}

Cid NewRandomCid()
{
    std::random_device random;
    Cid cid{};
    for (size_t i = 0; i < cid.size(); i += 4) {
        // Each draw gives 32 bits, spread low byte first over four bytes; four draws fill the 16
        // bytes.
        const uint32_t word = random();
        for (size_t k = 0; k < 4; ++k)
            cid[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    // These bits mark the random bytes as a version-4 UUID.
    cid[6] = static_cast<uint8_t>((cid[6] & 0x0F) | 0x40);  // version 4
    cid[8] = static_cast<uint8_t>((cid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return cid;
}

std::string FormatCid(const Cid& cid)
{
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < cid.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits, 36 characters
        // in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[cid[i] >> 4];
        text += hex[cid[i] & 0xF];
    }
    return text;
}

std::optional<Cid> ParseCid(const std::string& text)
{
    std::string digits;
    // Dashes are ignored wherever they stand and upper case is folded, so FormatCid's text parses
    // back; any other character rejects the whole text.
    for (char c : text) {
        if (c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Exactly 32 hex digits are needed; 31 or 33 give nullopt.
    if (digits.size() != 32)
        return std::nullopt;
    Cid cid{};
    for (size_t i = 0; i < cid.size(); ++i)
        cid[i] = static_cast<uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    return cid;
}

}  // namespace lumivo::output
