// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of the layout clocks Lumivo follows, as text: JMRI's JSON server, Rocrail's
// XML stream, the MRclock UDP datagrams of modular layouts and a clock topic on MQTT. Each
// parser checks everything and either returns a reading or rejects the message with a German
// reason; nothing here touches the player, so a bad message cannot harm the clock.
#pragma once

#include "engine/followedclock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivo {

struct TClockMessage {
    enum class Kind {
        Reading,   // reading holds the clock
        Hello,     // JMRI's greeting: heartbeat holds its interval
        Pong,      // JMRI's answer to a ping
        Ignored,   // well formed, but nothing for the clock (another element, another type)
        Rejected,  // reason says what is wrong
    };
    Kind kind = Kind::Ignored;
    TClockReading reading;
    uint32_t heartbeat = 0;  // ms; 0 when the hello names none
    std::string reason;      // German

    static TClockMessage Reject(std::string why);
};

// The longest text message any clock sends; longer ones are rejected unread.
inline constexpr size_t MaxClockMessage = 64 * 1024;

// ---- JMRI JSON server (ws://HOST:PORT/json) ----
// Seconds east of UTC at an instant (seconds since 1970), for showing JMRI's instant in the
// local time of this computer.
using TUtcOffset = std::function<int32_t(int64_t)>;
int32_t LocalUtcOffset(int64_t epochseconds);
inline constexpr const char* JmriTimeRequest = R"({"type":"time"})";
inline constexpr const char* JmriPing = R"({"type":"ping"})";
inline constexpr uint16_t JmriDefaultPort = 12080;
// One text frame: hello (with heartbeat), pong, time (2 running, 4 stopped), others ignored.
TClockMessage ParseJmriMessage(std::string_view text, const TUtcOffset& offset = LocalUtcOffset);
// "2026-12-16T06:30:00.000+01:00" (fraction and seconds optional, Z for UTC) to ms since 1970.
bool ParseIsoInstant(std::string_view text, int64_t& epochms);

// ---- Rocrail (TCP, port 8051) ----
inline constexpr uint16_t RocrailDefaultPort = 8051;
// The longest header <xmlh>…</xmlh> and the largest clock message kept; larger messages of
// other kinds (a whole plan) are passed over without keeping them.
inline constexpr size_t MaxRocrailHeader = 1024;
// One <clock …/> element: hour, minute, divider (the rate), cmd freeze|go|sync (sync when left
// out).
TClockMessage ParseRocrailClock(std::string_view element);

// The byte stream from Rocrail: headers <xmlh><xml size="N" name="clock"/></xmlh> each followed
// by N bytes. Bytes may come in any pieces; after a broken header the stream is taken up again
// at the next header.
class TRocrailStream {
public:
    std::vector<TClockMessage> Feed(std::string_view bytes);

private:
    std::string buffer_;  // bytes not yet taken: part of a header or of a clock message
    size_t skip_ = 0;     // bytes of a message passed over still to come
    size_t body_ = 0;     // the size of the clock message being gathered
    bool inbody_ = false;
};

// ---- MRclock (UDP, port 2000, group 239.50.50.20) ----
inline constexpr uint16_t MrclockDefaultPort = 2000;
inline constexpr const char* MrclockGroup = "239.50.50.20";
inline constexpr size_t MaxMrclockLine = 256;
// One datagram of lines key=value: clock=HH:MM:SS, speed=R, active=yes|no (yes when left out);
// other keys and lines without "=" are passed over.
TClockMessage ParseMrclockDatagram(std::string_view datagram);

// ---- MQTT ----
// {"time":"HH:MM[:SS]","rate":R,"running":bool}, or a Rocrail <clock …/> element.
TClockMessage ParseMqttClock(std::string_view payload);

}  // namespace lumivo
