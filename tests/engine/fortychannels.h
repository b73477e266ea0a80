// SPDX-License-Identifier: GPL-3.0-or-later
// A schedule of 40 channels for the output tests: three RGB groups on 1-9 and 31 single lamps
// on 10-40, all dark at 00:00 and fading up over 30 model minutes from 00:00:01, each lamp to a
// level of its own, so every channel changes between any two output slots at x1000.
#pragma once

#include "schedule/timeentry.h"
#include "support/functions.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace lumivo {

inline TTimeEntries FortyChannels()
{
    const auto lamp = [](uint32_t start, uint32_t color, uint32_t fade, std::vector<uint16_t> channels,
                         TLampKind kind) {
        return TTimeEntry{.name = "E", .starttime = start, .color = color, .channel = std::move(channels),
                          .fadeintime = fade, .kind = kind, .effect = {}};
    };
    TTimeEntries entries;
    for (uint16_t g = 0; g < 3; ++g) {
        const auto c = static_cast<uint16_t>(1 + 3 * g);
        const std::vector<uint16_t> rgb = {c, static_cast<uint16_t>(c + 1), static_cast<uint16_t>(c + 2)};
        entries.push_back(lamp(0, 0, 0, rgb, TLampKind::Rgb));
        entries.push_back(lamp(1000, MakeColor(255, 190 - 20 * g, 150 + 30 * g), 1800000, rgb, TLampKind::Rgb));
    }
    for (uint16_t ch = 10; ch <= 40; ++ch) {
        entries.push_back(lamp(0, 0, 0, {ch}, TLampKind::Single));
        entries.push_back(lamp(1000, MakeColor(200 + ch, 100, 0), 1800000, {ch}, TLampKind::Single));
    }
    return entries;
}

}  // namespace lumivo
