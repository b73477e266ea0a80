// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clocksync/clockmessages.h"

#include "support/limits.h"

#include <nlohmann/json.hpp>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <optional>

namespace lumivo {

namespace {

using json = nlohmann::json;

// A piece of a message for a reason: control characters as ?, at most 40 characters.
std::string Shown(std::string_view text)
{
    // Builds the excerpt from the first 40 bytes. Bytes 0x00 to 0x1F and 0x7F become '?'; all
    // other bytes pass through unchanged, including the bytes of multi-byte UTF-8 characters.
    std::string out;
    for (const char ch : text.substr(0, 40)) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c == 0x7F) ? '?' : ch;
    }
    // The ellipsis marks that bytes were cut, so a text of exactly 40 bytes is shown whole without
    // it.
    if (text.size() > 40) out += "…";
    return "„" + out + "“";
}

std::string TooLong(size_t size)
{
    return "Nachricht mit " + std::to_string(size) + " Bytes ist länger als " + std::to_string(MaxClockMessage) + ".";
}

// Reads exactly count decimal digits starting at at into value. It returns false when that range
// runs past the end or holds a non-digit; value then holds whatever was read up to that point.
bool Digits(std::string_view text, size_t at, size_t count, uint32_t& value)
{
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return true;
}

// A whole number 0..max without sign or spaces.
bool Whole(std::string_view text, uint32_t max, uint32_t& value)
{
    // Nine digits at most keep value at or below 999,999,999, so the accumulation in Digits cannot
    // overflow uint32_t before the comparison with max.
    if (text.empty() || text.size() > 9) return false;
    if (!Digits(text, 0, text.size(), value)) return false;
    return value <= max;
}

// A rate "4", "4.0", "0.25": digits, optionally a point and digits, 0..MaxClockRate.
bool Rate(std::string_view text, double& rate)
{
    // Example "0.25": the integer loop reads 0, the point starts scale at 0.1, 2 adds 0.2 and 5
    // adds 0.05. "4." and ".5" pass because either part sets any, while "." alone, a sign or a
    // space fails.
    if (text.empty() || text.size() > 16) return false;
    double value = 0;
    size_t i = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true, scale /= 10)
            value += (text[i] - '0') * scale;
    }
    // i != text.size() catches any character the two loops stopped at, such as a second point or
    // an exponent.
    if (!any || i != text.size() || value > MaxClockRate) return false;
    rate = value;
    return true;
}

std::string RateProblem(const std::string& shown)
{
    return "Die Rate " + shown + " ist keine Zahl von 0 bis " + std::to_string(static_cast<int>(MaxClockRate)) + ".";
}

// "HH:MM" or "HH:MM:SS" within the day.
bool TimeOfDay(std::string_view text, bool secondsrequired, uint32_t& ms)
{
    uint32_t h = 0, m = 0, s = 0;
    // Only the two exact lengths are allowed, so a one-digit hour like "6:30" fails. Example
    // "06:30" gives ((6 * 60 + 30) * 60 + 0) * 1000 = 23,400,000 ms.
    if (text.size() != 5 && text.size() != 8) return false;
    if (secondsrequired && text.size() != 8) return false;
    if (!Digits(text, 0, 2, h) || text[2] != ':' || !Digits(text, 3, 2, m) || h > 23 || m > 59) return false;
    // Seconds are read only in the eight-character form; in the five-character form s stays 0.
    if (text.size() == 8 && (text[5] != ':' || !Digits(text, 6, 2, s) || s > 59)) return false;
    ms = ((h * 60 + m) * 60 + s) * 1000;
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d)
{
    // The year is counted from March, so the leap day falls at its end: January and February
    // belong to the previous year here.
    y -= m <= 2;
    // Eras of 400 years repeat the Gregorian pattern of 146097 days; subtracting 399 first makes
    // the division floor for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<uint32_t>(y - era * 400);
    // Day of the shifted year, with month index 0 for March. (153 * index + 2) / 5 sums the
    // 31/30-day pattern of the months before it: March gives (0 + 2) / 5 = 0 and April gives (153
    // + 2) / 5 = 31.
    const uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Expects m in 1..12 because days[m - 1] is indexed directly; ParseIsoInstant checks the month
// range before it calls this.
uint32_t DaysInMonth(uint32_t y, uint32_t m)
{
    static const uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// A JSON number as a rate.
std::optional<double> JsonRate(const json& v)
{
    // Integers and floating-point numbers are both accepted; the bounds checks below leave only
    // 0..MaxClockRate.
    if (!v.is_number()) return std::nullopt;
    const double r = v.get<double>();
    if (!std::isfinite(r) || r < 0 || r > MaxClockRate) return std::nullopt;
    return r;
}

std::optional<json> ParseJsonObject(std::string_view text, std::string& reason)
{
    // The size is checked before parsing, so oversized text never reaches the JSON parser.
    if (text.size() > MaxClockMessage) {
        reason = TooLong(text.size());
        return std::nullopt;
    }
    // With exceptions turned off, nlohmann's parse returns a discarded value on a syntax error
    // instead of throwing.
    json v = json::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded()) {
        reason = "Kein gültiger JSON-Text: " + Shown(text);
        return std::nullopt;
    }
    if (!v.is_object()) {
        reason = "Erwartet wird ein JSON-Objekt, gefunden: " + Shown(text);
        return std::nullopt;
    }
    return v;
}

// The value of attribute name in a start tag, or nullopt.
std::optional<std::string_view> Attribute(std::string_view attrs, std::string_view name, bool& broken)
{
    // Walks every attribute instead of stopping at the first match, so a malformed attribute or a
    // repeated name anywhere in the tag rejects it.
    size_t i = 0;
    std::optional<std::string_view> found;
    while (i < attrs.size()) {
        while (i < attrs.size() && (attrs[i] == ' ' || attrs[i] == '\t' || attrs[i] == '\r' || attrs[i] == '\n')) ++i;
        if (i >= attrs.size()) break;
        const size_t start = i;
        while (i < attrs.size() && attrs[i] != '=' && attrs[i] != ' ' && attrs[i] != '\t' && attrs[i] != '\r' &&
               attrs[i] != '\n')
            ++i;
        const std::string_view key = attrs.substr(start, i - start);
        while (i < attrs.size() && (attrs[i] == ' ' || attrs[i] == '\t')) ++i;
        // An empty key (text starting with '=') or a name with no '=' after it, such as a bare
        // flag word, marks the tag broken.
        if (key.empty() || i >= attrs.size() || attrs[i] != '=') {
            // broken is only ever set, never cleared, so a caller can pass one flag through
            // several lookups and test it once.
            broken = true;
            return std::nullopt;
        }
        ++i;
        while (i < attrs.size() && (attrs[i] == ' ' || attrs[i] == '\t')) ++i;
        if (i >= attrs.size() || (attrs[i] != '"' && attrs[i] != '\'')) {
            broken = true;
            return std::nullopt;
        }
        // Either quote kind opens a value, and the value runs to the next quote of the same kind.
        // A ' inside double quotes therefore stays part of the value, and entities come back
        // undecoded.
        const char quote = attrs[i++];
        const size_t end = attrs.find(quote, i);
        if (end == std::string_view::npos) {
            broken = true;
            return std::nullopt;
        }
        if (key == name) {
            if (found) {  // twice: which one would be meant?
                broken = true;
                return std::nullopt;
            }
            found = attrs.substr(i, end - i);
        }
        i = end + 1;
    }
    return found;
}

// The attributes of the first element named tag in text (between "<tag" and "/>" or ">").
std::optional<std::string_view> StartTag(std::string_view text, std::string_view tag)
{
    // Example: searching for tag "xml" in <xmlh><xml size="5"/></xmlh>, the first hit "<xmlh" is
    // passed over because 'h' follows the name; the second hit is followed by a space and
    // accepted.
    const std::string open = "<" + std::string(tag);
    size_t at = 0;
    for (;;) {
        at = text.find(open, at);
        if (at == std::string_view::npos) return std::nullopt;
        const size_t after = at + open.size();
        if (after < text.size() && (text[after] == ' ' || text[after] == '/' || text[after] == '>' ||
                                    text[after] == '\t' || text[after] == '\r' || text[after] == '\n'))
            break;
        // The search resumes after the false hit, so the same position is not found again.
        at = after;
    }
    const size_t from = at + open.size();
    const size_t end = text.find('>', from);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view attrs = text.substr(from, end - from);
    // Removing the '/' of a self-closing tag leaves only attribute text for Attribute.
    if (!attrs.empty() && attrs.back() == '/') attrs.remove_suffix(1);
    return attrs;
}

}  // namespace

// Only kind and reason are set; reading and heartbeat keep their defaults.
TClockMessage TClockMessage::Reject(std::string why)
{
    TClockMessage m;
    m.kind = Kind::Rejected;
    m.reason = std::move(why);
    return m;
}

// ---- JMRI ----------------------------------------------------------------------------------

int32_t LocalUtcOffset(int64_t epochseconds)
{
    // localtime_r applies this computer's time-zone rules at that very instant, so a
    // daylight-saving change is followed. tm_gmtoff is seconds east of UTC; if the conversion
    // fails, 0 treats the time as UTC.
    const time_t t = static_cast<time_t>(epochseconds);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return static_cast<int32_t>(local.tm_gmtoff);
}

bool ParseIsoInstant(std::string_view text, int64_t& epochms)
{
    // YYYY-MM-DDTHH:MM[:SS[.fff…]](Z|±HH:MM|±HHMM)
    uint32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // 17 bytes is the shortest accepted form: date, separator, hours and minutes, plus 'Z'. The
    // 40-byte bound limits long fractions.
    if (text.size() < 17 || text.size() > 40) return false;
    if (!Digits(text, 0, 4, y) || text[4] != '-' || !Digits(text, 5, 2, mo) || text[7] != '-' ||
        !Digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !Digits(text, 11, 2, h) ||
        text[13] != ':' || !Digits(text, 14, 2, mi))
        return false;
    size_t i = 16;
    if (i < text.size() && text[i] == ':') {
        if (!Digits(text, i + 1, 2, s)) return false;
        i += 3;
        if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
            ++i;
            size_t n = 0;
            // Only the first three fraction digits count: further digits are read and dropped, and
            // fewer are padded, so ".5" becomes 500 ms and ".1234" becomes 123 ms.
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++n)
                if (n < 3) ms = ms * 10 + static_cast<uint32_t>(text[i] - '0');
            if (n == 0) return false;
            for (; n < 3; ++n) ms *= 10;
        }
    }
    // s may be 60 to admit a leap second; the sum below counts it as second 59.
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 60) return false;
    int32_t offset = 0;
    if (i >= text.size()) return false;  // without an offset the instant is unknown
    if (text[i] == 'Z' || text[i] == 'z') {
        ++i;
    } else if (text[i] == '+' || text[i] == '-') {
        const int sign = text[i] == '-' ? -1 : 1;
        uint32_t oh = 0, om = 0;
        if (!Digits(text, i + 1, 2, oh)) return false;
        i += 3;
        if (i < text.size() && text[i] == ':') ++i;
        if (!Digits(text, i, 2, om)) return false;
        i += 2;
        // Offsets up to ±18:59 pass.
        if (oh > 18 || om > 59) return false;
        // Example "+01:00" gives 3600 seconds, which the sum below subtracts to turn the local
        // wall time into UTC.
        offset = sign * static_cast<int32_t>((oh * 60 + om) * 60);
    } else {
        return false;
    }
    // Anything after the offset rejects the whole text.
    if (i != text.size()) return false;
    const int64_t seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + std::min<uint32_t>(s, 59) - offset;
    epochms = seconds * 1000 + ms;
    return true;
}

TClockMessage ParseJmriMessage(std::string_view text, const TUtcOffset& offset)
{
    std::string reason;
    const std::optional<json> v = ParseJsonObject(text, reason);
    if (!v) return TClockMessage::Reject(reason);
    const auto type = v->find("type");
    if (type == v->end() || !type->is_string()) return TClockMessage::Reject("Der Schlüssel „type“ fehlt.");
    const std::string kind = type->get<std::string>();
    const auto data = v->find("data");
    TClockMessage m;
    if (kind == "pong") {
        m.kind = TClockMessage::Kind::Pong;
        return m;
    }
    if (kind == "hello") {
        m.kind = TClockMessage::Kind::Hello;
        if (data != v->end() && data->is_object()) {
            const auto hb = data->find("heartbeat");
            if (hb != data->end()) {
                // The heartbeat must be 100..3,600,000 ms; a fractional value is truncated by the
                // cast.
                if (!hb->is_number() || !std::isfinite(hb->get<double>()) || hb->get<double>() < 100 ||
                    hb->get<double>() > 3600000)
                    return TClockMessage::Reject("„heartbeat“ ist keine Zeit von 100 bis 3600000 ms.");
                m.heartbeat = static_cast<uint32_t>(hb->get<double>());
            }
        }
        return m;
    }
    // Any type other than pong, hello and time returns the default kind Ignored without looking at
    // data.
    if (kind != "time") return m;  // Ignored
    if (data == v->end() || !data->is_object()) return TClockMessage::Reject("Die Zeitnachricht hat kein „data“.");
    const auto time = data->find("time");
    const auto rate = data->find("rate");
    const auto state = data->find("state");
    if (time == data->end() || !time->is_string())
        return TClockMessage::Reject("Die Zeitnachricht hat keine Uhrzeit „time“.");
    int64_t epochms = 0;
    if (!ParseIsoInstant(time->get<std::string>(), epochms))
        return TClockMessage::Reject("Die Uhrzeit " + Shown(time->get<std::string>()) +
                                     " ist keine ISO-8601-Zeit mit Zeitzone.");
    if (rate == data->end()) return TClockMessage::Reject("Die Zeitnachricht hat keine Rate „rate“.");
    const std::optional<double> r = JsonRate(*rate);
    if (!r) return TClockMessage::Reject(RateProblem(Shown(rate->dump())));
    if (state == data->end() || !state->is_number_integer())
        return TClockMessage::Reject("Die Zeitnachricht hat keinen Zustand „state“.");
    const int64_t st = state->get<int64_t>();
    if (st != 2 && st != 4)
        return TClockMessage::Reject("Der Zustand " + std::to_string(st) + " ist weder 2 (läuft) noch 4 (steht).");
    // Floors toward minus infinity: epochms -1 gives second -1, not 0, so the offset is asked
    // about the right second before 1970.
    const int64_t seconds = epochms >= 0 ? epochms / 1000 : (epochms - 999) / 1000;
    // The offset is taken at the instant itself, so readings near a daylight-saving change use the
    // rule in force at that moment.
    const int64_t local = epochms + static_cast<int64_t>(offset(seconds)) * 1000;
    const int64_t day = DayLength;
    m.kind = TClockMessage::Kind::Reading;
    // local % day is zero or negative for a negative local. Adding day and taking the rest again
    // maps every value into 0..day - 1.
    m.reading.time = static_cast<uint32_t>(((local % day) + day) % day);
    m.reading.rate = *r;
    m.reading.running = st == 2;
    return m;
}

// ---- Rocrail -------------------------------------------------------------------------------

TClockMessage ParseRocrailClock(std::string_view element)
{
    // The size is checked on the whole input, before any whitespace or declaration is removed.
    if (element.size() > MaxClockMessage) return TClockMessage::Reject(TooLong(element.size()));
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string_view text = element;
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    // A leading XML declaration is passed over. If its closing "?>" is missing, everything is
    // removed and the element check below rejects the message.
    if (text.substr(0, 5) == "<?xml") {
        const size_t end = text.find("?>");
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        while (!text.empty() && space(text.front())) text.remove_prefix(1);
    }
    const size_t close = text.find('>');
    // The byte after "<clock" must end the name, so "<clocks" is rejected. The size test comes
    // before text[6] is read.
    if (text.substr(0, 6) != "<clock" || text.size() < 7 || !(space(text[6]) || text[6] == '/' || text[6] == '>') ||
        close == std::string_view::npos)
        return TClockMessage::Reject("Kein vollständiges <clock>-Element: " + Shown(element));
    std::string_view attrs = text.substr(6, close - 6);
    std::string_view rest = text.substr(close + 1);
    // The self-closing form needs nothing after '>'. Otherwise only whitespace may stand before
    // "</clock>", so any content inside the element rejects it.
    if (!attrs.empty() && attrs.back() == '/') {
        attrs.remove_suffix(1);
    } else {
        while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
        if (rest.substr(0, 8) != "</clock>")
            return TClockMessage::Reject("Kein vollständiges <clock>-Element: " + Shown(element));
        rest.remove_prefix(8);
    }
    while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
    if (!rest.empty())
        return TClockMessage::Reject("Nach dem <clock>-Element folgt noch etwas (stimmt die Größe im Kopf?): " +
                                     Shown(rest));
    // One broken flag is shared by all four lookups and checked once.
    bool broken = false;
    const auto hour = Attribute(attrs, "hour", broken);
    const auto minute = Attribute(attrs, "minute", broken);
    const auto divider = Attribute(attrs, "divider", broken);
    const auto cmd = Attribute(attrs, "cmd", broken);
    if (broken) return TClockMessage::Reject("Die Attribute des <clock>-Elements sind kaputt: " + Shown(attrs));
    if (!hour || !minute) return TClockMessage::Reject("Dem <clock>-Element fehlt „hour“ oder „minute“.");
    uint32_t h = 0, mi = 0, div = 0;
    if (!Whole(*hour, 23, h)) return TClockMessage::Reject("Die Stunde " + Shown(*hour) + " liegt nicht bei 0 bis 23.");
    if (!Whole(*minute, 59, mi))
        return TClockMessage::Reject("Die Minute " + Shown(*minute) + " liegt nicht bei 0 bis 59.");
    if (!divider) return TClockMessage::Reject("Dem <clock>-Element fehlt „divider“.");
    // The divider is the rate as a whole number; 0 is rejected as well as anything above
    // MaxClockRate.
    if (!Whole(*divider, static_cast<uint32_t>(MaxClockRate), div) || div < 1)
        return TClockMessage::Reject("Der Teiler " + Shown(*divider) + " liegt nicht bei 1 bis " +
                                     std::to_string(static_cast<int>(MaxClockRate)) + ".");
    TClockMessage m;
    m.kind = TClockMessage::Kind::Reading;
    // Example: hour 6, minute 30 gives 23,400,000 ms. Seconds are always 0 in this format.
    m.reading.time = (h * 60 + mi) * 60000;
    m.reading.rate = div;
    if (!cmd || *cmd == "sync" || *cmd == "go") {
        m.reading.running = true;
    } else if (*cmd == "freeze") {
        m.reading.running = false;
    } else {
        return TClockMessage::Reject("Der Befehl " + Shown(*cmd) + " ist weder freeze noch go noch sync.");
    }
    return m;
}

std::vector<TClockMessage> TRocrailStream::Feed(std::string_view bytes)
{
    std::vector<TClockMessage> out;
    // Bytes left over from the previous call come first, so a header or clock message split across
    // reads is joined again.
    std::string data = std::move(buffer_);
    data.append(bytes);
    buffer_.clear();
    size_t pos = 0;
    while (pos < data.size()) {
        // skip_ consumes the bytes of a passed-over message, even across calls, without storing
        // them.
        if (skip_ > 0) {
            const size_t n = std::min(skip_, data.size() - pos);
            skip_ -= n;
            pos += n;
            continue;
        }
        if (inbody_) {
            // Waits for the whole body; the partial body goes back into buffer_ until more bytes
            // arrive.
            if (data.size() - pos < body_) break;
            out.push_back(ParseRocrailClock(std::string_view(data).substr(pos, body_)));
            pos += body_;
            inbody_ = false;
            continue;
        }
        const size_t start = data.find("<xmlh>", pos);
        if (start == std::string::npos) {
            // Keep the tail that may still become "<xmlh>"; noise beyond that is dropped.
            if (data.size() - pos > MaxRocrailHeader) {
                out.push_back(TClockMessage::Reject("Kein Kopf <xmlh> in " + std::to_string(data.size() - pos) +
                                                    " Bytes; sie werden verworfen."));
                pos = data.size() - 5;
            }
            break;
        }
        // Shorter noise before a header, such as an XML declaration, is dropped without a message.
        if (start - pos > MaxRocrailHeader)
            out.push_back(TClockMessage::Reject("Kein Kopf <xmlh> in " + std::to_string(start - pos) +
                                                " Bytes; sie werden verworfen."));
        pos = start;  // an XML declaration before it is passed over
        const size_t end = data.find("</xmlh>", pos);
        // An end too far away, or no end yet with the limit already exceeded, rejects the header.
        // A short unfinished header waits for more bytes.
        if (end == std::string::npos || end - pos > MaxRocrailHeader) {
            if (end != std::string::npos || data.size() - pos > MaxRocrailHeader) {
                out.push_back(TClockMessage::Reject("Der Kopf <xmlh> endet nicht innerhalb von " +
                                                    std::to_string(MaxRocrailHeader) + " Bytes."));
                // Moving past "<xmlh>" makes the next search find a later header instead of this
                // one.
                pos += 6;  // on to the next header
                continue;
            }
            break;
        }
        // end + 7 takes in "</xmlh>", which is seven bytes long.
        const std::string_view header = std::string_view(data).substr(pos, end + 7 - pos);
        pos = end + 7;
        bool broken = false;
        const std::optional<std::string_view> attrs = StartTag(header, "xml");
        std::optional<std::string_view> size, name;
        if (attrs) {
            size = Attribute(*attrs, "size", broken);
            name = Attribute(*attrs, "name", broken);
        }
        uint32_t length = 0;
        // The size must be a whole number up to 1,000,000,000.
        if (!attrs || broken || !size || !Whole(*size, 1000000000u, length)) {
            // What follows is read as noise up to the next header.
            out.push_back(TClockMessage::Reject("Kopf ohne gültige Größe: " + Shown(header)));
            // No skip_ is set, so the body that follows is searched for the next "<xmlh>" and
            // reported as noise if it is long.
            continue;
        }
        const bool clock = name && *name == "clock";
        if (!clock || length > MaxClockMessage) {
            // Passed over without keeping it: a plan may be megabytes long.
            skip_ = length;
            if (clock) {
                out.push_back(TClockMessage::Reject(TooLong(length)));
            } else {
                // A default message, of kind Ignored, stands for each message passed over.
                out.emplace_back();
            }
            continue;
        }
        body_ = length;
        inbody_ = true;
    }
    // Unconsumed bytes are kept for the next call; pos equal to data.size() leaves the buffer
    // empty.
    buffer_ = data.substr(std::min(pos, data.size()));
    return out;
}

// ---- MRclock -------------------------------------------------------------------------------

TClockMessage ParseMrclockDatagram(std::string_view datagram)
{
    if (datagram.size() > MaxClockMessage) return TClockMessage::Reject(TooLong(datagram.size()));
    std::optional<std::string_view> clock, speed, active;
    size_t at = 0;
    while (at < datagram.size()) {
        size_t end = datagram.find('\n', at);
        if (end == std::string_view::npos) end = datagram.size();
        std::string_view line = datagram.substr(at, end - at);
        // Without a newline, end equals the size, so at moves past it and the loop ends after the
        // last line.
        at = end + 1;
        // A trailing '\r' is removed, so CRLF line endings work like plain '\n'.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > MaxMrclockLine)
            return TClockMessage::Reject("Eine Zeile ist länger als " + std::to_string(MaxMrclockLine) + " Zeichen.");
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // The split is at the first '=', so a value may contain further '='. No whitespace is
        // trimmed, so "clock = 06:30:00" has the key "clock " and is passed over.
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        // A repeated key overwrites the earlier value, so the last line wins.
        if (key == "clock") clock = value;
        else if (key == "speed") speed = value;
        else if (key == "active") active = value;
    }
    if (!clock) return TClockMessage::Reject("Das Datagramm hat keine Zeile „clock=“.");
    if (!speed) return TClockMessage::Reject("Das Datagramm hat keine Zeile „speed=“.");
    TClockMessage m;
    // Passing false lets HH:MM through as well as HH:MM:SS.
    if (!TimeOfDay(*clock, false, m.reading.time))
        return TClockMessage::Reject("Die Uhrzeit " + Shown(*clock) + " ist keine Uhrzeit HH:MM:SS von 00:00:00 bis "
                                                                       "23:59:59.");
    if (!Rate(*speed, m.reading.rate)) return TClockMessage::Reject(RateProblem(Shown(*speed)));
    // Only the exact texts "yes" and "no" are accepted; a missing key counts as running.
    if (!active || *active == "yes") {
        m.reading.running = true;
    } else if (*active == "no") {
        m.reading.running = false;
    } else {
        return TClockMessage::Reject("„active=" + std::string(active->substr(0, 20)) + "“ ist weder yes noch no.");
    }
    m.kind = TClockMessage::Kind::Reading;
    return m;
}

// ---- MQTT ----------------------------------------------------------------------------------

TClockMessage ParseMqttClock(std::string_view payload)
{
    std::string_view trimmed = payload;
    // Leading whitespace is trimmed only to decide between the two formats.
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\n' || trimmed.front() == '\r' ||
                                trimmed.front() == '\t'))
        trimmed.remove_prefix(1);
    // The untrimmed payload goes to the Rocrail parser, which checks the size and trims on its
    // own.
    if (trimmed.substr(0, 1) == "<") return ParseRocrailClock(payload);
    std::string reason;
    const std::optional<json> v = ParseJsonObject(payload, reason);
    if (!v) return TClockMessage::Reject(reason);
    const auto time = v->find("time");
    const auto rate = v->find("rate");
    const auto running = v->find("running");
    TClockMessage m;
    // TimeOfDay writes straight into m.reading.time; a failed read returns a rejection, so a
    // partial value never leaves this function.
    if (time == v->end() || !time->is_string() || !TimeOfDay(time->get<std::string>(), false, m.reading.time))
        return TClockMessage::Reject("„time“ fehlt oder ist keine Uhrzeit HH:MM[:SS].");
    if (rate == v->end()) return TClockMessage::Reject("„rate“ fehlt.");
    const std::optional<double> r = JsonRate(*rate);
    if (!r) return TClockMessage::Reject(RateProblem(Shown(rate->dump())));
    // running must be a JSON boolean; 1 or "true" is rejected.
    if (running == v->end() || !running->is_boolean())
        return TClockMessage::Reject("„running“ fehlt oder ist weder true noch false.");
    // kind is set only here, so every earlier exit returns a rejection.
    m.kind = TClockMessage::Kind::Reading;
    m.reading.rate = *r;
    m.reading.running = running->get<bool>();
    return m;
}

}  // namespace lumivo
