// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's operations on the list-order entries, free of any window.
#pragma once

#include "schedule/timeentry.h"
#include "support/exceptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumivo {

inline constexpr const char* NewEntryName = "Neues Objekt";

// h * 3600000 + m * 60000 in 32-bit arithmetic that wraps; no range test (the save checks first).
uint32_t HoursMinutesToMs(int32_t hours, int32_t minutes);
// Whole hours and the minutes of the rest; seconds and milliseconds are dropped.
void MsToHoursMinutes(uint32_t ms, uint32_t& hours, uint32_t& minutes);

// What the edit fields hold: the texts as typed and the colour chooser's raw value.
struct TEntryFields {
    std::string name;
    std::string starthours;
    std::string startminutes;
    std::string fadeinhours;
    std::string fadeinminutes;
    uint32_t color = 0;
};

// The fields showing entry e.
TEntryFields EntryToFields(const TTimeEntry& e);

// The edit fields, in the order a save checks them.
enum class TEntryField { Name, StartHours, StartMinutes, FadeinHours, FadeinMinutes };

// What is wrong with a field: the German message for the error box and the field to focus.
struct TFieldError {
    TEntryField field;
    std::string message;
};

// One number field read against its range lo..hi. label names the group ("Startzeit"),
// unit the number in the plural ("Stunden"). Gives "<label>: Bitte die <unit> eingeben." for
// an empty or blank field, the conversion message for text that is no integer, and
// "<label>: Die <unit> müssen zwischen <lo> und <hi> liegen." outside the range.
struct TNumberRead {
    int32_t value = 0;
    std::optional<std::string> error;
};
TNumberRead ReadNumberField(const std::string& text, const std::string& label, const std::string& unit, int32_t lo,
                            int32_t hi);

// The first fault of fields, in field order, or none: a name of more than 20 characters,
// start time outside 0..23 h / 0..59 min, fade-in outside 0..24 h / 0..59 min or beyond 24:00.
std::optional<TFieldError> CheckEntryFields(const TEntryFields& fields);

// A save refused because of one field.
class EEntryFieldError : public Exception {
public:
    explicit EEntryFieldError(const TFieldError& error) : Exception(error.message), field_(error.field) {}
    TEntryField Field() const { return field_; }

private:
    TEntryField field_;
};

// Stores fields into entries[k]. Every field is checked before anything is stored, so a bad
// one throws EEntryFieldError and leaves the entry as it was.
void SaveTimeEntry(TTimeEntries& entries, int32_t k, const TEntryFields& fields);

// Appends "Neues Objekt": start 0, black, no fade-in, channels 1, 2, 3.
void AddTimeEntry(TTimeEntries& entries);

// Removes entries[k], moving the later entries up by one.
void DeleteTimeEntry(TTimeEntries& entries, int32_t k);

}  // namespace lumivo
