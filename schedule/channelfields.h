// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's lamp group: the field "Kanäle:" (a list of channels and ranges such as
// "1, 2, 3" or "10-21") and the kind of its lamps, checked like the other fields.
#pragma once

#include "schedule/editor.h"
#include "schedule/effect.h"
#include "schedule/timeentry.h"
#include "support/exceptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivo {

inline constexpr int MaxGroupChannels = 512;  // channels one entry may list

// The channel list text and the kind of lamps.
struct TChannelFields {
    std::string channels;
    TLampKind kind = TLampKind::Rgb;

    bool operator==(const TChannelFields&) const = default;
};

TChannelFields ChannelsToFields(const TTimeEntry& e);

// The channels as the field and the file write them: in their order, runs of four or more
// consecutive channels as a range ("10-21"), the rest separated by ", ".
std::string FormatChannelList(const std::vector<uint16_t>& channels);

// Reads a list of channel numbers and ranges "a-b" (a <= b), separated by commas, each
// 1..512, at most MaxGroupChannels in all. Gives the German fault, or nothing and the list.
std::optional<std::string> ParseChannelList(const std::string& text, std::vector<uint16_t>& channels);

// Whether channels make whole lamps of kind: RGB lamps need three channels each. Gives the
// German fault or nothing.
std::optional<std::string> LampGroupProblem(TLampKind kind, const std::vector<uint16_t>& channels);

// The German names of the kinds, as the editor's choice shows them and the file writes them.
std::string LampKindName(TLampKind kind);     // "RGB-Leuchten", "Einfarbige Leuchten"
std::string LampKindFileName(TLampKind kind);  // "rgb", "single"

// What is wrong with the lamp group fields: the field (0, the channel list) and the German
// message for the error box.
struct TChannelFieldError {
    int field = 0;
    std::string message;
};

// Reads the fields into channels, or gives the first fault: an empty list, text that is no
// list, a channel outside 1..512, or RGB lamps without three channels each.
std::optional<TChannelFieldError> CheckChannelFields(const TChannelFields& fields, std::vector<uint16_t>& channels);

// A save refused because of a channel field.
class EChannelFieldError : public Exception {
public:
    explicit EChannelFieldError(const TChannelFieldError& error) : Exception(error.message), field_(error.field) {}
    int Field() const { return field_; }

private:
    int field_;
};

// Stores fields, the lamp group and, when given, the effect into entries[k] (without effect
// the entry keeps its own). Every field is checked before anything is stored, the entry's own
// fields first (as SaveTimeEntry does), then the channels, then the effect; a bad one throws
// and leaves the entry as it was.
void SaveTimeEntryWithChannels(TTimeEntries& entries, int32_t k, const TEntryFields& fields,
                               const TChannelFields& channels, const std::optional<TEffectFields>& effect = std::nullopt);

}  // namespace lumivo
