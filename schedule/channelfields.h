// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's three channel fields "Kanäle (R, G, B):", checked like the other fields.
#pragma once

#include "schedule/editor.h"
#include "schedule/timeentry.h"
#include "support/exceptions.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace lumivo {

// The texts of the red, green and blue channel fields.
using TChannelFields = std::array<std::string, 3>;

TChannelFields ChannelsToFields(const TTimeEntry& e);

// What is wrong with one channel field: its index (0 red, 1 green, 2 blue) and the German
// message for the error box.
struct TChannelFieldError {
    int field = 0;
    std::string message;
};

// Reads the three fields into channel, or gives the first fault: an empty field, text that is
// no integer (the conversion's message), or a number outside 1..512.
std::optional<TChannelFieldError> CheckChannelFields(const TChannelFields& fields, uint16_t (&channel)[3]);

// A save refused because of a channel field.
class EChannelFieldError : public Exception {
public:
    explicit EChannelFieldError(const TChannelFieldError& error) : Exception(error.message), field_(error.field) {}
    int Field() const { return field_; }

private:
    int field_;
};

// Stores fields and channels into entries[k]. Every field is checked before anything is
// stored, the entry's own fields first (as SaveTimeEntry does), then the channels; a bad one
// throws and leaves the entry as it was.
void SaveTimeEntryWithChannels(TTimeEntries& entries, int32_t k, const TEntryFields& fields,
                               const TChannelFields& channels);

}  // namespace lumivo
