// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/channelbuffer.h"

namespace lumivo::output {

// Only a channel-value message with a 32-bit channel and a 64-bit value is used; the value is
// range-checked as a 64-bit number before the cast to int, so a value like 4294967296 is rejected
// instead of being cut down to 0.
bool ChannelBuffer::Apply(int32_t message, const LumivoVariant& data1, const LumivoVariant& data2)
{
    if (message != MSG_CHANNELVALUE || data1.vt != LUMIVO_VT_I4 || data2.vt != LUMIVO_VT_I8)
        return false;
    const int64_t value = data2.value.i8;
    if (value < 0 || value > 255)
        return false;
    return Set(data1.value.i4, static_cast<int>(value));
}

bool ChannelBuffer::Set(int channel, int value)
{
    if (channel < 1 || channel > kDmxChannels || value < 0 || value > 255)
        return false;
    std::lock_guard lock(mutex_);
    bool changed = false;
    // Raising used counts as a change even when the value stays 0, so a first message setting
    // channel 10 to 0 still bumps the version and makes the sender send ten channels.
    if (channel > frame_.used) {
        frame_.used = channel;
        changed = true;
    }
    // Channels are 1-based, so channel 1 lands in data[0] and channel 512 in data[511].
    uint8_t& slot = frame_.data[static_cast<size_t>(channel - 1)];
    if (slot != value) {
        slot = static_cast<uint8_t>(value);
        changed = true;
    }
    // The version only ever grows, and only while the lock is held, so a sender that sees the same
    // version has nothing new.
    if (changed)
        ++frame_.version;
    return changed;
}

DmxFrame ChannelBuffer::Snapshot() const
{
    std::lock_guard lock(mutex_);
    return frame_;
}

uint8_t ChannelBuffer::Value(int channel) const
{
    // Out-of-range channels read as 0, without taking the lock.
    if (channel < 1 || channel > kDmxChannels)
        return 0;
    std::lock_guard lock(mutex_);
    return frame_.data[static_cast<size_t>(channel - 1)];
}

uint64_t ChannelBuffer::Version() const
{
    std::lock_guard lock(mutex_);
    return frame_.version;
}

}  // namespace lumivo::output
