// SPDX-License-Identifier: GPL-3.0-or-later
// JMRI's JSON messages and the MQTT clock topic: every input is a reading within range or a
// rejection with a reason; the ISO time agrees with the reading.
#include "fuzz/clockcheck.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto utc = [](int64_t) { return 0; };
    const lumivo::TClockMessage m = lumivo::ParseJmriMessage(text, utc);
    lumivo::CheckClockMessage(m, "jmri");
    // Another zone moves the time by exactly its offset and nothing else.
    const lumivo::TClockMessage east = lumivo::ParseJmriMessage(text, [](int64_t) { return 5400; });
    if (east.kind != m.kind) std::abort();
    if (m.kind == lumivo::TClockMessage::Kind::Reading &&
        east.reading.time != (m.reading.time + 5400000u) % lumivo::DayLength)
        std::abort();
    lumivo::CheckClockMessage(lumivo::ParseMqttClock(text), "mqtt");
    int64_t ms = 0;
    (void)lumivo::ParseIsoInstant(text, ms);
    return 0;
}
