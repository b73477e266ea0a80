// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/clockspec.h"

namespace lumivo {

namespace {

// Returns the port used when the text gives none; 0 for Intern and for any value outside the
// listed kinds. FormatClockSpec and DescribeClockSpec write the port only when it differs from
// this.
constexpr uint16_t DefaultPort(TClockSpec::Kind kind)
{
    switch (kind) {
    case TClockSpec::Kind::Jmri: return 12080;
    case TClockSpec::Kind::Rocrail: return 8051;
    case TClockSpec::Kind::Mrclock: return 2000;
    case TClockSpec::Kind::Mqtt: return 1883;
    case TClockSpec::Kind::Intern: break;
    }
    return 0;
}

// Accepts ASCII letters, digits, '.', '-' and '_' only; colons, slashes, spaces and brackets make
// the host invalid.
bool HostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool Port(std::string_view text, uint16_t& port)
{
    // Five digits at most, so the value stays under 100000 and cannot overflow uint32_t. Leading
    // zeros are allowed: "01883" reads as 1883.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    // 0 and values over 65535 are refused. port is changed only on success.
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// "HOST[:PORT]" into spec.
bool HostAndPort(std::string_view text, TClockSpec& spec)
{
    // The host runs up to the first colon, or over the whole text when there is none.
    const size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!HostCharacter(c)) return false;
    spec.host = std::string(host);
    // The kind's default is stored before the optional port is read, so "broker" keeps it and
    // "broker:1884" replaces it. A colon with no digits after it fails.
    spec.port = DefaultPort(spec.kind);
    return colon == std::string_view::npos || Port(text.substr(colon + 1), spec.port);
}

const char* Usage()
{
    return "erwartet wird intern, jmri://RECHNER[:PORT], rocrail://RECHNER[:PORT], mrclock[:PORT] oder "
           "mqtt://RECHNER[:PORT]/TOPIC";
}

}  // namespace

// Tries, in this order: the exact word "intern", the "mrclock" prefix, then a scheme before "://".
// Any failure returns nullopt and leaves the German message in error.
std::optional<TClockSpec> ParseClockSpec(std::string_view text, std::string& error)
{
    TClockSpec spec;
    const auto fail = [&](const std::string& what) -> std::optional<TClockSpec> {
        // The input is quoted up to 80 bytes only, so the message stays readable for long texts.
        error = "Modelluhr „" + std::string(text.substr(0, 80)) + "“: " + what + ".";
        return std::nullopt;
    };
    if (text == "intern") return spec;
    // The mrclock form has no host. Either the text ends after the seven letters, or ':' and a
    // port follow. "mrclock:" and "mrclockx" both fail.
    if (text.substr(0, 7) == "mrclock") {
        spec.kind = TClockSpec::Kind::Mrclock;
        spec.port = DefaultPort(spec.kind);
        if (text.size() == 7) return spec;
        if (text[7] != ':' || !Port(text.substr(8), spec.port)) return fail("der Port ist keine Zahl von 1 bis 65535");
        return spec;
    }
    const size_t scheme = text.find("://");
    // A text with neither "intern", "mrclock" nor "://" gets the full list of accepted forms.
    if (scheme == std::string_view::npos) return fail(Usage());
    const std::string_view name = text.substr(0, scheme);
    std::string_view rest = text.substr(scheme + 3);
    if (name == "jmri") spec.kind = TClockSpec::Kind::Jmri;
    else if (name == "rocrail") spec.kind = TClockSpec::Kind::Rocrail;
    else if (name == "mqtt") spec.kind = TClockSpec::Kind::Mqtt;
    else return fail(Usage());
    if (spec.kind == TClockSpec::Kind::Mqtt) {
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos || slash + 1 >= rest.size()) return fail("das Topic fehlt");
        const std::string_view topic = rest.substr(slash + 1);
        if (topic.size() > 200 || topic.find_first_of("+#") != std::string_view::npos ||
            topic.find('\0') != std::string_view::npos)
            return fail("das Topic darf weder + noch # enthalten und höchstens 200 Zeichen haben");
        spec.topic = std::string(topic);
        rest = rest.substr(0, slash);
    } else if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    // HostAndPort writes host and port into spec. On failure spec is discarded, so the caller
    // never sees half-parsed values.
    if (!HostAndPort(rest, spec)) return fail("kein Rechner der Form RECHNER[:PORT] (Port 1 bis 65535)");
    return spec;
}

namespace {

// "HOST" or "HOST:PORT" when the port is not the default. Appended piece by piece: GCC 12 takes
// the temporaries of ":" + to_string(...) for an overlapping copy in Release builds (-Wrestrict).
std::string HostPort(const TClockSpec& spec)
{
    std::string text = spec.host;
    if (spec.port != DefaultPort(spec.kind)) {
        text += ':';
        text += std::to_string(spec.port);
    }
    return text;
}

}  // namespace

std::string FormatClockSpec(const TClockSpec& spec)
{
    // Only the Mrclock case uses this flag. It has no host and appends the port to "mrclock:"
    // directly.
    const bool port = spec.port != DefaultPort(spec.kind);
    const std::string hostport = HostPort(spec);
    switch (spec.kind) {
    case TClockSpec::Kind::Intern: return "intern";
    case TClockSpec::Kind::Jmri: return "jmri://" + hostport;
    case TClockSpec::Kind::Rocrail: return "rocrail://" + hostport;
    case TClockSpec::Kind::Mrclock: return port ? std::string("mrclock:").append(std::to_string(spec.port)) : "mrclock";
    case TClockSpec::Kind::Mqtt: return "mqtt://" + hostport + "/" + spec.topic;
    }
    // Only a kind value outside the enumerators gets here.
    return "intern";
}

std::string DescribeClockSpec(const TClockSpec& spec)
{
    const bool port = spec.port != DefaultPort(spec.kind);
    const std::string hostport = HostPort(spec);
    switch (spec.kind) {
    case TClockSpec::Kind::Intern: return "intern";
    case TClockSpec::Kind::Jmri: return "JMRI " + hostport;
    case TClockSpec::Kind::Rocrail: return "Rocrail " + hostport;
    case TClockSpec::Kind::Mrclock:
        // Mrclock has no host, so a non-default port is named in words, as in "MRclock Port 2001".
        return port ? std::string("MRclock Port ").append(std::to_string(spec.port)) : "MRclock";
    case TClockSpec::Kind::Mqtt: return "MQTT " + hostport + "/" + spec.topic;
    }
    return "intern";
}

}  // namespace lumivo
