// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/functions.h"

namespace lumivo {

uint32_t MakeColor(int32_t r, int32_t g, int32_t b)
{
    // Each part wraps to its lowest byte; nothing is clamped.
    const auto byte = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; };
    return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

void SplitColor(uint32_t color, uint8_t& r, uint8_t& g, uint8_t& b)
{
    r = static_cast<uint8_t>(color & 0xFFu);
    g = static_cast<uint8_t>((color >> 8) & 0xFFu);
    b = static_cast<uint8_t>((color >> 16) & 0xFFu);
}

std::string MSecToTimeText(int32_t ms)
{
    // C++ division truncates toward zero and the remainder keeps the dividend's sign,
    // so a negative time gives negative parts.
    const int32_t hours = ms / 3600000;
    int32_t rest = ms % 3600000;
    const int32_t minutes = rest / 60000;
    rest %= 60000;
    const int32_t seconds = rest / 1000;
    const auto twoDigits = [](int32_t v) {
        std::string s = std::to_string(v);
        return s.size() == 1 ? "0" + s : s;  // padding looks only at the length
    };
    return std::to_string(hours) + "h " + twoDigits(minutes) + "min " + twoDigits(seconds) + "s ";
}

}  // namespace lumivo
