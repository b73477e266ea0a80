// SPDX-License-Identifier: GPL-3.0-or-later
// One lighting event of the day and the rules for its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumivo {

inline constexpr int MaxNameLength = 20;  // characters, not bytes

struct TTimeEntry {
    std::string name;       // UTF-8, at most MaxNameLength characters
    uint32_t starttime = 0; // ms after midnight; any 32-bit value
    uint32_t color = 0;     // packed colour, red in the lowest byte
    uint16_t channel[3] = {0, 0, 0};  // DMX channels of red, green, blue
    uint32_t fadeintime = 0;          // ms
};

using TTimeEntries = std::vector<TTimeEntry>;

// Why name cannot be an entry's name, in German, or empty when it can: control characters
// (C0, DEL, C1) and the bidirectional controls would hide or reorder what the list shows.
std::string NameCharacterProblem(const std::string& name);

// The first MaxNameLength characters of a UTF-8 text.
std::string CutName(const std::string& name);

}  // namespace lumivo
