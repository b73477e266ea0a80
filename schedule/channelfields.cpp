// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/channelfields.h"

#include "support/strtoint.h"

namespace lumivo {

namespace {

constexpr int32_t MinChannel = 1;
constexpr int32_t MaxChannel = 512;
const char* const ColourNames[3] = {"Rot", "Grün", "Blau"};

}  // namespace

TChannelFields ChannelsToFields(const TTimeEntry& e)
{
    return {std::to_string(e.channel[0]), std::to_string(e.channel[1]), std::to_string(e.channel[2])};
}

std::optional<TChannelFieldError> CheckChannelFields(const TChannelFields& fields, uint16_t (&channel)[3])
{
    for (int c = 0; c < 3; ++c) {
        const std::string& text = fields[static_cast<size_t>(c)];
        const std::string label = std::string("Kanäle: ");
        if (text.find_first_not_of(" \t") == std::string::npos)
            return TChannelFieldError{c, label + "Bitte den Kanal für " + ColourNames[c] + " eingeben."};
        int32_t n = 0;
        try {
            n = StrToInt(text);
        } catch (const EConvertError& e) {
            return TChannelFieldError{c, "Kanäle (" + std::string(ColourNames[c]) + "): " + e.what()};
        }
        if (n < MinChannel || n > MaxChannel)
            return TChannelFieldError{c, label + "Der Kanal für " + ColourNames[c] + " muss zwischen 1 und 512 liegen."};
        channel[c] = static_cast<uint16_t>(n);
    }
    return std::nullopt;
}

void SaveTimeEntryWithChannels(TTimeEntries& entries, int32_t k, const TEntryFields& fields,
                               const TChannelFields& channels)
{
    // The entry is edited on a copy, so that whichever field is bad, nothing has been stored.
    TTimeEntries scratch = {entries.at(static_cast<size_t>(k))};
    SaveTimeEntry(scratch, 0, fields);
    uint16_t channel[3];
    if (const auto error = CheckChannelFields(channels, channel)) throw EChannelFieldError(*error);
    for (int c = 0; c < 3; ++c) scratch[0].channel[c] = channel[c];
    entries[static_cast<size_t>(k)] = scratch[0];
}

}  // namespace lumivo
