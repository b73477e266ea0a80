// SPDX-License-Identifier: GPL-3.0-or-later
// The "Output Only Send DMX Packet" message (label 6) of the Enttec DMX USB Pro.
#pragma once

#include <cstdint>
#include <vector>

namespace lumivo::output {

constexpr uint8_t kUsbProStart = 0x7E;
constexpr uint8_t kUsbProEnd = 0xE7;
constexpr uint8_t kUsbProSendDmxLabel = 6;
// The widget takes 24 to 512 channels after the start code.
constexpr int kUsbProMinChannels = 24;

// 0x7E, 6, length LSB, length MSB, start code 0, the channels, 0xE7; length counts the start code and the
// channels. used is raised to 24 and cut to 512; channels holds that many bytes.
std::vector<uint8_t> BuildUsbProDmx(const uint8_t* channels, int used);

}  // namespace lumivo::output
