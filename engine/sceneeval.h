// SPDX-License-Identifier: GPL-3.0-or-later
// What light the schedule asks for at a time of day.
#pragma once

#include "engine/effects.h"
#include "schedule/timeentry.h"
#include "support/limits.h"

#include <array>
#include <cstdint>

namespace lumivo {

// Indexed by DMX channel 1..512; element 0 is unused and stays 0.
using TChannelValues = std::array<float, DMXChannels + 1>;

// The day wraps at midnight: before its first entry of the day a channel shows what the
// day before left it at (a fade past midnight goes on); a channel with an entry at 00:00
// starts from dark, so schedules with such an entry on every channel evaluate as a day of
// their own. The functions below all follow this rule.

// Evaluates sorted (ascending by start time) at time t into channelvalue[1..512], with the
// entries' effects; flicker follows clock. Allocates nothing.
void CalcDMXValues(const TTimeEntries& sorted, uint32_t t, TChannelValues& channelvalue, const TEffectClock& clock = {});

// The colours below are the entries' base colours, the plain fade without effects: what the
// day strip shows.

// The packed colour (highest byte 0) of sorted at time t. Allocates nothing.
uint32_t CalcCurrentColor(const TTimeEntries& sorted, uint32_t t);

// The red, green and blue DMX channels of one lamp (sky, a street lamp, a house); a
// single-colour lamp names its channel three times and shows grey.
using TLampGroup = std::array<uint16_t, 3>;
inline constexpr TLampGroup DefaultLampGroup = {1, 2, 3};

// The first lamp of an entry's group: what the swatch, the preview and the remotes show of it.
TLampGroup FirstLamp(const TTimeEntry& e);

// The colour of the lamps on group's channels at time t, each component rounded like
// CalcCurrentColor. Each channel follows the entries that drive it, as the output does, so
// entries on other channels leave it alone. When every entry uses group, the result is
// exactly CalcCurrentColor's. Allocates nothing.
uint32_t CalcGroupColor(const TTimeEntries& sorted, uint32_t t, const TLampGroup& group);

}  // namespace lumivo
