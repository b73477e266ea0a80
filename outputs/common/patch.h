// SPDX-License-Identifier: GPL-3.0-or-later
// Several lamps on one colour: the program's channels 1..W (W channels per lamp) go to the DMX addresses
// start..start+W-1 and again for each further lamp right after the previous one; a channel c above W goes
// to c + (start - 1) + (count - 1) * W, after the repeated block, so other lamp groups keep their order.
// Addresses beyond 512 are dropped. With the defaults (1, 3, 1) every channel stays where it is.
#pragma once

#include "outputs/common/channelbuffer.h"

namespace lumivo::output {

class Settings;

struct LampPatch {
    int start = 1;  // 1..512
    int width = 3;  // channels per lamp, 1..512 (6 for lamps driven in the 16-bit form)
    int count = 1;  // lamps, 1..512

    static constexpr const char* kStartKey = "start_address";
    static constexpr const char* kWidthKey = "channels_per_lamp";
    static constexpr const char* kCountKey = "lamp_count";

    // Missing or invalid keys take the defaults.
    static LampPatch FromSettings(const Settings& settings);
    void Store(Settings& settings) const;

    // How many lamps fit between start and 512.
    int LampsThatFit() const;
    // The DMX address of program channel c (1-based) for lamp (0-based); 0 when it falls beyond 512.
    int Address(int channel, int lamp = 0) const;
    // The universe as the lamps see it; used is the highest address filled from the program's used channels.
    DmxFrame Apply(const DmxFrame& program) const;

    bool operator==(const LampPatch&) const = default;
};

}  // namespace lumivo::output
