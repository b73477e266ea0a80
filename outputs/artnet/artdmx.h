// SPDX-License-Identifier: GPL-3.0-or-later
// The ArtDmx packet of Art-Net 4.
#pragma once

#include <cstdint>
#include <vector>

namespace lumivo::output {

constexpr uint16_t kArtNetPort = 6454;
constexpr int kArtNetMaxPortAddress = 0x7FFF;  // 15 bits: Net (7), Sub-Net (4), Universe (4)
constexpr int kArtDmxHeaderSize = 18;

// Channels to carry for the highest addressed channel: even, 2..512.
int ArtDmxLength(int used);
// 1, 2, ..., 255, 1, ...: 0 would tell receivers to ignore the order.
uint8_t NextArtDmxSequence(uint8_t sequence);
// portAddress is cut to 15 bits; channels holds at least ArtDmxLength(used) bytes.
std::vector<uint8_t> BuildArtDmx(int portAddress, uint8_t sequence, const uint8_t* channels, int used);

}  // namespace lumivo::output
