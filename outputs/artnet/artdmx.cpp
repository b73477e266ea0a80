// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/artnet/artdmx.h"

#include <algorithm>
#include <cstring>

namespace lumivo::output {

// Rounds an odd count up and keeps the result within 2..512. For example, 3 gives 4, 0 or 1 gives
// 2, and 600 gives 512.
int ArtDmxLength(int used)
{
    const int even = used + (used & 1);
    return std::clamp(even, 2, 512);
}

uint8_t NextArtDmxSequence(uint8_t sequence)
{
    // Wraps from 255 to 1. A starting value of 0 also gives 1, so 0 is never sent.
    return sequence >= 255 ? 1 : static_cast<uint8_t>(sequence + 1);
}

std::vector<uint8_t> BuildArtDmx(int portAddress, uint8_t sequence, const uint8_t* channels, int used)
{
    const int length = ArtDmxLength(used);
    // The mask drops any bits above the 15-bit port address, even for out-of-range input.
    const int address = portAddress & kArtNetMaxPortAddress;
    std::vector<uint8_t> packet(kArtDmxHeaderSize + length);
    std::memcpy(packet.data(), "Art-Net", 8);  // with its terminating zero
    packet[8] = 0x00;                          // OpCode 0x5000, low byte first
    packet[9] = 0x50;
    packet[10] = 0;                            // ProtVer 14, high byte first
    packet[11] = 14;
    packet[12] = sequence;
    packet[13] = 0;                            // Physical
    packet[14] = static_cast<uint8_t>(address & 0xFF);  // SubUni: Sub-Net and Universe
    packet[15] = static_cast<uint8_t>(address >> 8);    // Net
    // Length is written high byte first, the opposite order to the OpCode.
    packet[16] = static_cast<uint8_t>(length >> 8);
    packet[17] = static_cast<uint8_t>(length & 0xFF);
    // Copies the rounded length, not used. For example, used 5 copies 6 bytes.
    std::memcpy(packet.data() + kArtDmxHeaderSize, channels, static_cast<size_t>(length));
    return packet;
}

}  // namespace lumivo::output
