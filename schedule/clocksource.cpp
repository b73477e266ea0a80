// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/clocksource.h"

namespace lumivo {

namespace {

// Gives the port a kind falls back to when the text names none. Intern, and any value outside the
// listed kinds, gets 0. The format and describe functions compare against the same value to decide
// whether to write the port.
constexpr uint16_t DefaultPort(TClockSource::Kind kind)
{
    switch (kind) {
    case TClockSource::Kind::Jmri: return 12080;
    case TClockSource::Kind::Rocrail: return 8051;
    case TClockSource::Kind::Mrclock: return 2000;
    case TClockSource::Kind::Mqtt: return 1883;
    case TClockSource::Kind::Intern: break;
    }
    return 0;
}

// Only ASCII letters, digits, '.', '-' and '_' pass, so a host with a colon, slash, space or
// bracket is refused.
bool HostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool Port(std::string_view text, uint16_t& port)
{
    // At most five digits keeps the running value below 100000, so the uint32_t cannot overflow
    // before the range test. Leading zeros are accepted: "08052" gives 8052.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    // Zero is refused, and so is anything above 65535, such as "65536". port is written only when
    // the text passes.
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// "HOST[:PORT]" into source.
bool HostAndPort(std::string_view text, TClockSource& source)
{
    // Everything before the first colon is the host. With no colon, substr(0, npos) takes the
    // whole text.
    const size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!HostCharacter(c)) return false;
    source.host = std::string(host);
    // The default is set first so that a text without a colon keeps it. "anlage:8052" overwrites
    // it with 8052. "anlage:" fails, because Port refuses an empty text.
    source.port = DefaultPort(source.kind);
    return colon == std::string_view::npos || Port(text.substr(colon + 1), source.port);
}

const char* Usage()
{
    return "erwartet wird intern, jmri://RECHNER[:PORT], rocrail://RECHNER[:PORT], mrclock[:PORT] oder "
           "mqtt://RECHNER[:PORT]/TOPIC";
}

}  // namespace

// The kind is chosen by how the text starts: exactly "intern", the prefix "mrclock", or a scheme
// name before "://". On failure only error is filled, and no source is returned.
std::optional<TClockSource> ParseClockSource(std::string_view text, std::string& error)
{
    TClockSource source;
    const auto fail = [&](const std::string& what) -> std::optional<TClockSource> {
        // At most the first 80 bytes of the input are quoted, so an overlong text cannot flood the
        // message.
        error = "Modelluhr „" + std::string(text.substr(0, 80)) + "“: " + what + ".";
        return std::nullopt;
    };
    if (text == "intern") return source;
    // mrclock has no host. The word stands alone, or a colon and a port follow at once. "mrclockx"
    // and "mrclock:" both fail with the port message.
    if (text.substr(0, 7) == "mrclock") {
        source.kind = TClockSource::Kind::Mrclock;
        source.port = DefaultPort(source.kind);
        if (text.size() == 7) return source;
        if (text[7] != ':' || !Port(text.substr(8), source.port)) return fail("der Port ist keine Zahl von 1 bis 65535");
        return source;
    }
    const size_t scheme = text.find("://");
    if (scheme == std::string_view::npos) return fail(Usage());
    const std::string_view name = text.substr(0, scheme);
    std::string_view rest = text.substr(scheme + 3);
    if (name == "jmri") source.kind = TClockSource::Kind::Jmri;
    else if (name == "rocrail") source.kind = TClockSource::Kind::Rocrail;
    else if (name == "mqtt") source.kind = TClockSource::Kind::Mqtt;
    else return fail(Usage());
    if (source.kind == TClockSource::Kind::Mqtt) {
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos || slash + 1 >= rest.size()) return fail("das Topic fehlt");
        const std::string_view topic = rest.substr(slash + 1);
        if (topic.size() > 200 || topic.find_first_of("+#") != std::string_view::npos ||
            topic.find('\0') != std::string_view::npos)
            return fail("das Topic darf weder + noch # enthalten und höchstens 200 Zeichen haben");
        source.topic = std::string(topic);
        rest = rest.substr(0, slash);
    } else if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    // If HostAndPort fails, the half-filled source is dropped and only the message comes back.
    if (!HostAndPort(rest, source)) return fail("kein Rechner der Form RECHNER[:PORT] (Port 1 bis 65535)");
    return source;
}

namespace {

// "HOST" or "HOST:PORT" when the port is not the default. Appended piece by piece: GCC 12 takes
// the temporaries of ":" + to_string(...) for an overlapping copy in Release builds (-Wrestrict).
std::string HostPort(const TClockSource& source)
{
    std::string text = source.host;
    // Only a non-default port is written. A jmri source on 12080 gives just "anlage", which parses
    // back to the same port.
    if (source.port != DefaultPort(source.kind)) {
        text += ':';
        text += std::to_string(source.port);
    }
    return text;
}

}  // namespace

std::string FormatClockSource(const TClockSource& source)
{
    // This flag serves only the Mrclock case. That case has no host, so it writes the number after
    // "mrclock:" itself.
    const bool port = source.port != DefaultPort(source.kind);
    const std::string hostport = HostPort(source);
    switch (source.kind) {
    case TClockSource::Kind::Intern: return "intern";
    case TClockSource::Kind::Jmri: return "jmri://" + hostport;
    case TClockSource::Kind::Rocrail: return "rocrail://" + hostport;
    // Example: Mrclock on port 2001 gives "mrclock:2001"; on its default it gives plain "mrclock".
    case TClockSource::Kind::Mrclock: return port ? std::string("mrclock:").append(std::to_string(source.port)) : "mrclock";
    case TClockSource::Kind::Mqtt: return "mqtt://" + hostport + "/" + source.topic;
    }
    // Reached only for a kind value outside the enumerators, which no case matches.
    return "intern";
}

std::string DescribeClockSource(const TClockSource& source)
{
    const bool port = source.port != DefaultPort(source.kind);
    const std::string hostport = HostPort(source);
    switch (source.kind) {
    case TClockSource::Kind::Intern: return "intern";
    // Example: Rocrail on host "anlage" with port 8052 gives "Rocrail anlage:8052".
    case TClockSource::Kind::Jmri: return "JMRI " + hostport;
    case TClockSource::Kind::Rocrail: return "Rocrail " + hostport;
    case TClockSource::Kind::Mrclock:
        // With no host to attach the port to, a non-default port is spelled out: port 2001 gives
        // "MRclock Port 2001".
        return port ? std::string("MRclock Port ").append(std::to_string(source.port)) : "MRclock";
    case TClockSource::Kind::Mqtt: return "MQTT " + hostport + "/" + source.topic;
    }
    return "intern";
}

}  // namespace lumivo
