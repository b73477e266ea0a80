// SPDX-License-Identifier: GPL-3.0-or-later
// The lamp patch an output's settings file may still hold from before the schedule's lamp
// groups set every address: start address, channels per lamp and lamp count. Lumivo no longer
// applies it; at connect the plug-in says once which lamp group gives the same result and
// drops the keys.
#pragma once

#include <optional>
#include <string>

namespace lumivo::output {

class Settings;

struct LegacyPatch {
    int start = 1;  // address of the first lamp's first channel
    int width = 3;  // channels per lamp
    int count = 1;  // lamps

    static constexpr const char* kStartKey = "start_address";
    static constexpr const char* kWidthKey = "channels_per_lamp";
    static constexpr const char* kCountKey = "lamp_count";

    bool operator==(const LegacyPatch&) const = default;
};

// The patch settings hold when it is other than the defaults (1, 3, 1); missing or invalid
// keys count as their defaults.
std::optional<LegacyPatch> LegacyPatchOf(const Settings& settings);

// Whether settings still name any of the patch's keys.
bool HasLegacyPatchKeys(const Settings& settings);
// Removes the patch's keys.
void RemoveLegacyPatchKeys(Settings& settings);

// The German notice for output name: the patch is no longer applied, and the lamp group that
// gives the same result.
std::string LegacyPatchNotice(const std::string& name, const LegacyPatch& patch);

}  // namespace lumivo::output
