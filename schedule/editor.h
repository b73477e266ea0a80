// The editor's operations on the list-order entries, free of any window.
#pragma once

#include "schedule/timeentry.h"

#include <cstdint>
#include <string>

namespace lumivo {

inline constexpr const char* NewEntryName = "Neues Objekt";

// h * 3600000 + m * 60000 in 32-bit arithmetic that wraps; no range test.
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

// Stores fields into entries[k]. All four numbers are converted before anything is
// stored, so a text that is no integer throws EConvertError and leaves the entry as it was.
void SaveTimeEntry(TTimeEntries& entries, int32_t k, const TEntryFields& fields);

// Appends "Neues Objekt": start 0, black, no fade-in, channels 1, 2, 3.
void AddTimeEntry(TTimeEntries& entries);

// Removes entries[k], moving the later entries up by one.
void DeleteTimeEntry(TTimeEntries& entries, int32_t k);

}  // namespace lumivo
