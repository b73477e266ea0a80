// SPDX-License-Identifier: GPL-3.0-or-later
// The state document: what the player shows to remotes (MQTT's state topic, the remote API's
// state), one JSON object built from the player alone.
#pragma once

#include "engine/sceneeval.h"
#include "schedule/timeentry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumivo {

class TPlayer;

// The distinct channel triples of entries, in the order they first appear.
std::vector<TLampGroup> LampGroups(const TTimeEntries& entries);

// "#RRGGBB" of a packed colour (red in the lowest byte).
std::string HexColor(uint32_t color);

// "HH:MM:SS" of ms after midnight (the seconds cut, not rounded); 24:00:00 at the day's end.
std::string StateTime(uint32_t ms);

// {"time":"HH:MM:SS","speed":N,"running":bool,"entry":"NAME",
//  "groups":[{"channels":[r,g,b],"color":"#RRGGBB"}],
//  "output":{"plugin":"NAME","connected":bool,"status":"TEXT"}}
// entry is the current entry's name (empty for an empty schedule); each group's colour comes
// from the player's channel values; plugin is the connected one, else the one the document
// names; status is the output's own report, empty when it has none. Compact, UTF-8.
std::string StateDocument(const TPlayer& player);

// The day strip: {"steps":N,"groups":[{"channels":[r,g,b],"colors":["#RRGGBB",...]}]}, each
// group's colour at the start of each of steps equal parts of the day, from the sorted
// schedule (what the window's strip shows). Groups as in StateDocument.
std::string DayDocument(const TPlayer& player, int steps = 96);

// {"entries":[{"index":I,"name":"NAME","start":"HH:MM:SS","color":"#RRGGBB","channels":[r,g,b]}]}
// in the order of their start (list order among equal starts); index is the list position.
std::string EntriesDocument(const TPlayer& player);

}  // namespace lumivo
