// What light the schedule asks for at a time of day.
#pragma once

#include "schedule/timeentry.h"

#include <array>
#include <cstdint>

namespace lumivo {

inline constexpr int DMXChannels = 512;
// Indexed by DMX channel 1..512; element 0 is unused and stays 0.
using TChannelValues = std::array<float, DMXChannels + 1>;

// Evaluates sorted (ascending by start time) at time t into channelvalue[1..512].
// Allocates nothing.
void CalcDMXValues(const TTimeEntries& sorted, uint32_t t, TChannelValues& channelvalue);

// The packed colour (highest byte 0) of sorted at time t. Allocates nothing.
uint32_t CalcCurrentColor(const TTimeEntries& sorted, uint32_t t);

}  // namespace lumivo
