// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers every part of Lumivo shares: the DMX universe, the day and the speed range.
#pragma once

#include <cstdint>

namespace lumivo {

// DMX512 channels 1..512 (LUMIVO_MAX_CHANNELS in the plug-in header).
inline constexpr int DMXChannels = 512;
// The simulated day in ms.
inline constexpr uint32_t DayLength = 86400000;
// Simulated ms per 1 ms tick: the speed bar's range and its start value.
inline constexpr int32_t MinSpeed = 10;
inline constexpr int32_t MaxSpeed = 10000;
inline constexpr int32_t DefaultSpeed = 1000;

}  // namespace lumivo
