// SPDX-License-Identifier: GPL-3.0-or-later
// The 512 DMX channels a plug-in sends, filled from the host's channel messages.
#pragma once

#include "lumivo_plugin.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace lumivo::output {

constexpr int kDmxChannels = 512;

// One consistent copy of the buffer for a sender.
struct DmxFrame {
    std::array<uint8_t, kDmxChannels> data{};
    // Highest channel the host has addressed so far (0 before the first message): the part worth sending.
    int used = 0;
    // Grows with every change; a sender compares it to know whether anything is new.
    uint64_t version = 0;
};

// Written on the host's thread, read by a sender thread; every access takes the lock.
class ChannelBuffer {
public:
    // One host message. Only MSG_CHANNELVALUE with a VT_I4 channel 1..512 and a VT_I8 value 0..255 counts;
    // anything else is ignored. True when the frame changed (a new value or a higher channel addressed).
    bool Apply(int32_t message, const LumivoVariant& data1, const LumivoVariant& data2);
    // channel is 1-based; false for channels or values out of range and for no change.
    bool Set(int channel, int value);

    DmxFrame Snapshot() const;
    uint8_t Value(int channel) const;
    uint64_t Version() const;

private:
    mutable std::mutex mutex_;
    DmxFrame frame_;
};

}  // namespace lumivo::output
