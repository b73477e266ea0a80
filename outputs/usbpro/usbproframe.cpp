// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/usbpro/usbproframe.h"

#include <algorithm>
#include <cstring>

namespace lumivo::output {

std::vector<uint8_t> BuildUsbProDmx(const uint8_t* channels, int used)
{
    // For example, used = 10 is raised to 24. The length is then 25, giving a 30-byte message:
    // bytes 0 to 3 are the header, byte 4 the start code, bytes 5 to 28 the channels, and byte 29
    // the end marker.
    const int count = std::clamp(used, kUsbProMinChannels, 512);
    const int length = count + 1;
    std::vector<uint8_t> message(static_cast<size_t>(length + 5));
    message[0] = kUsbProStart;
    message[1] = kUsbProSendDmxLabel;
    message[2] = static_cast<uint8_t>(length & 0xFF);
    // The length is at most 513, so the high byte is 0, 1 or 2.
    message[3] = static_cast<uint8_t>(length >> 8);
    message[4] = 0x00;  // DMX start code
    std::memcpy(&message[5], channels, static_cast<size_t>(count));
    message.back() = kUsbProEnd;
    return message;
}

}  // namespace lumivo::output
