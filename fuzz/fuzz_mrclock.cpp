// SPDX-License-Identifier: GPL-3.0-or-later
// MRclock datagrams: a reading within range or a rejection with a reason; a line of another
// key added in front changes nothing.
#include "fuzz/clockcheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const lumivo::TClockMessage m = lumivo::ParseMrclockDatagram(text);
    lumivo::CheckClockMessage(m, "mrclock");
    if (text.size() + 12 <= lumivo::MaxClockMessage) {
        const lumivo::TClockMessage more = lumivo::ParseMrclockDatagram("name=Halle\n" + text);
        if (more.kind != m.kind || more.reading != m.reading) std::abort();
    }
    return 0;
}
