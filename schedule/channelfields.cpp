// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/channelfields.h"

#include <cctype>

namespace lumivo {

namespace {

constexpr int32_t MinChannel = 1;
constexpr int32_t MaxChannel = 512;

// Strips blanks and tabs only; a text made only of these gives an empty string.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A whole number of at most four digits, or -1.
int Number(const std::string& s)
{
    // At most four digits keeps n at 9999 or below, so it cannot overflow; a sign or an inner
    // blank gives -1.
    if (s.empty() || s.size() > 4) return -1;
    int n = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string Quoted(const std::string& s) { return "„" + s + "“"; }

}  // namespace

TChannelFields ChannelsToFields(const TTimeEntry& e) { return {FormatChannelList(e.channel), e.kind}; }

std::string FormatChannelList(const std::vector<uint16_t>& channels)
{
    std::string text;
    for (size_t i = 0; i < channels.size();) {
        // Example: 1,2,3,4,7,8 gives the run 1..4 (j - i = 3) as "1-4", then 7 and 8 singly, so
        // "1-4, 7, 8"; a run of three such as 5,6,7 stays "5, 6, 7".
        size_t j = i;
        while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        if (j - i >= 3) {
            text += std::to_string(channels[i]) + "-" + std::to_string(channels[j]);
            i = j + 1;
        } else {
            text += std::to_string(channels[i]);
            ++i;
        }
    }
    return text;
}

std::optional<std::string> ParseChannelList(const std::string& text, std::vector<uint16_t>& channels)
{
    std::vector<uint16_t> list;
    if (Trim(text).empty()) return "Bitte die Kanäle eingeben, z. B. „1, 2, 3“ oder „10-21“.";
    size_t pos = 0;
    // After the last item, pos becomes size + 1 and ends the loop. A trailing comma leaves pos at
    // size, so one more empty item is read and refused as a missing channel.
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        const std::string item = Trim(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
        // Only the first dash splits: "3-4-5" reads b from "4-5" and fails, and "-5" reads a from
        // an empty text and fails.
        const size_t dash = item.find('-');
        const int a = Number(Trim(item.substr(0, dash)));
        const int b = dash == std::string::npos ? a : Number(Trim(item.substr(dash + 1)));
        if (a < 0 || b < 0)
            return item.empty() ? std::string("Zwischen zwei Kommas fehlt ein Kanal.")
                                : Quoted(item) + " ist weder eine Kanalnummer noch ein Bereich wie „10-21“.";
        for (int n : {a, b})
            if (n < MinChannel || n > MaxChannel)
                return "Der Kanal " + std::to_string(n) + " liegt nicht zwischen 1 und 512.";
        if (a > b)
            return "Der Bereich " + Quoted(item) + " ist verkehrt herum; bitte " +
                   Quoted(std::to_string(b) + "-" + std::to_string(a)) + " schreiben.";
        // Counts against the running total, duplicates included: "1-512, 1" reaches 513 and is
        // refused. b - a + 1 is at least 1, since a > b has already returned.
        if (list.size() + static_cast<size_t>(b - a + 1) > static_cast<size_t>(MaxGroupChannels))
            return "Ein Eintrag kann höchstens " + std::to_string(MaxGroupChannels) + " Kanäle steuern.";
        for (int n = a; n <= b; ++n) list.push_back(static_cast<uint16_t>(n));
    }
    // channels changes only on success; any fault leaves it as it was.
    channels = std::move(list);
    return std::nullopt;
}

std::optional<std::string> LampGroupProblem(TLampKind kind, const std::vector<uint16_t>& channels)
{
    // Single lamps accept any count, an RGB list only a multiple of three: 6 passes, 7 does not.
    if (kind == TLampKind::Rgb && channels.size() % 3 != 0)
        return "RGB-Leuchten haben je drei Kanäle (Rot, Grün, Blau); " + std::to_string(channels.size()) +
               " Kanäle ergeben keine ganze Zahl von Leuchten. Für Leuchten mit einem Kanal bitte "
               "„Einfarbige Leuchten“ wählen.";
    return std::nullopt;
}

std::string LampKindName(TLampKind kind) { return kind == TLampKind::Rgb ? "RGB-Leuchten" : "Einfarbige Leuchten"; }

std::string LampKindFileName(TLampKind kind) { return kind == TLampKind::Rgb ? "rgb" : "single"; }

std::optional<TChannelFieldError> CheckChannelFields(const TChannelFields& fields, std::vector<uint16_t>& channels)
{
    std::vector<uint16_t> list;
    // Parsing faults are reported before lamp-kind faults, both for field 0 with the field's name
    // in front.
    if (const auto problem = ParseChannelList(fields.channels, list)) return TChannelFieldError{0, "Kanäle: " + *problem};
    if (const auto problem = LampGroupProblem(fields.kind, list)) return TChannelFieldError{0, "Kanäle: " + *problem};
    channels = std::move(list);
    return std::nullopt;
}

void SaveTimeEntryWithChannels(TTimeEntries& entries, int32_t k, const TEntryFields& fields,
                               const TChannelFields& channels, const std::optional<TEffectFields>& effect)
{
    // The entry is edited on a copy, so that whichever field is bad, nothing has been stored.
    TTimeEntries scratch = {entries.at(static_cast<size_t>(k))};
    // at(k) throws for an index outside entries before any check. SaveTimeEntry runs on the
    // one-entry copy at index 0, so its faults also leave entries untouched.
    SaveTimeEntry(scratch, 0, fields);
    std::vector<uint16_t> list;
    if (const auto error = CheckChannelFields(channels, list)) throw EChannelFieldError(*error);
    scratch[0].channel = std::move(list);
    scratch[0].kind = channels.kind;
    if (effect)
        if (const auto problem = CheckEffectFields(*effect, scratch[0].effect)) throw EEffectFieldError(*problem);
    // The entry is replaced whole, and only after every check has passed.
    entries[static_cast<size_t>(k)] = scratch[0];
}

}  // namespace lumivo
