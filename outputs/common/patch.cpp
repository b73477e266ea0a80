// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/patch.h"

#include "outputs/common/settings.h"

#include <algorithm>

namespace lumivo::output {

LampPatch LampPatch::FromSettings(const Settings& settings)
{
    LampPatch patch;
    patch.start = static_cast<int>(settings.GetInt(kStartKey, 1, 1, kDmxChannels));
    patch.width = static_cast<int>(settings.GetInt(kWidthKey, 3, 1, kDmxChannels));
    patch.count = static_cast<int>(settings.GetInt(kCountKey, 1, 1, kDmxChannels));
    return patch;
}

void LampPatch::Store(Settings& settings) const
{
    settings.SetInt(kStartKey, start);
    settings.SetInt(kWidthKey, width);
    settings.SetInt(kCountKey, count);
}

int LampPatch::LampsThatFit() const
{
    // Integer division drops a partial lamp: start 10 and width 3 give (512 - 10 + 1) / 3 = 503 /
    // 3 = 167 lamps.
    return (kDmxChannels - start + 1) / width;
}

int LampPatch::Address(int channel, int lamp) const
{
    // With start 10, width 3 and count 4 the lamps fill 10..21. Channel 2 of lamp 1 is 10 + 3 + 1
    // = 14. Channel 4 is 4 + 9 + 9 = 22, right after the block.
    const int address = channel <= width ? start + lamp * width + (channel - 1)
                                         : channel + (start - 1) + (count - 1) * width;
    // Addresses outside 1..512 become 0, and Apply skips them.
    return address >= 1 && address <= kDmxChannels ? address : 0;
}

DmxFrame LampPatch::Apply(const DmxFrame& program) const
{
    DmxFrame out;
    // The program's version is kept, so a sender comparing versions still sees each change after
    // patching.
    out.version = program.version;
    for (int channel = 1; channel <= program.used; ++channel) {
        const uint8_t value = program.data[static_cast<size_t>(channel - 1)];
        // Only the first width channels are repeated for every lamp; each later channel is written
        // once.
        const int lamps = channel <= width ? count : 1;
        for (int lamp = 0; lamp < lamps; ++lamp) {
            const int address = Address(channel, lamp);
            if (address == 0)
                continue;
            out.data[static_cast<size_t>(address - 1)] = value;
            // used ends at the highest address actually written; a channel whose addresses all
            // fall beyond 512 leaves it unchanged.
            out.used = std::max(out.used, address);
        }
    }
    return out;
}

}  // namespace lumivo::output
