// SPDX-License-Identifier: GPL-3.0-or-later
// Colour and time helpers shared by the schedule, the engine and the window.
#pragma once

#include <cstdint>
#include <string>

namespace lumivo {

// Packed colour r + g*256 + b*65536, each part reduced to its lowest 8 bits first.
uint32_t MakeColor(int32_t r, int32_t g, int32_t b);
// The three low bytes of a packed colour; the top byte is ignored.
void SplitColor(uint32_t color, uint8_t& r, uint8_t& g, uint8_t& b);
// "12h 34min 56s " for 45296789; negative parts keep their sign.
std::string MSecToTimeText(int32_t ms);

}  // namespace lumivo
