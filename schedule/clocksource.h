// SPDX-License-Identifier: GPL-3.0-or-later
// Which clock the player follows, as written after --clock and in the schedule file's "clock"
// key: intern, jmri://HOST[:PORT], rocrail://HOST[:PORT], mrclock[:PORT],
// mqtt://HOST[:PORT]/TOPIC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivo {

struct TClockSource {
    enum class Kind { Intern, Jmri, Rocrail, Mrclock, Mqtt };
    Kind kind = Kind::Intern;
    std::string host;   // empty for intern and mrclock
    uint16_t port = 0;  // the source's default when none was given
    std::string topic;  // mqtt only

    bool operator==(const TClockSource&) const = default;
};

// Parses text; on a fault returns nullopt and sets error to a German message.
std::optional<TClockSource> ParseClockSource(std::string_view text, std::string& error);
// The text form ParseClockSource reads back (the port only when it is not the default).
std::string FormatClockSource(const TClockSource& source);
// For the status line: "JMRI 127.0.0.1", "Rocrail anlage:8052", "MRclock", "MQTT broker/topic".
std::string DescribeClockSource(const TClockSource& source);

}  // namespace lumivo
