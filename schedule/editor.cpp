// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/editor.h"

#include "schedule/schedule.h"
#include "support/strtoint.h"

#include <algorithm>

namespace lumivo {

// Example: 23 h 59 min gives 82800000 + 3540000 = 86340000 ms; 24 h 0 min gives 86400000.
uint32_t HoursMinutesToMs(int32_t hours, int32_t minutes)
{
    return static_cast<uint32_t>(hours) * 3600000u + static_cast<uint32_t>(minutes) * 60000u;
}

void MsToHoursMinutes(uint32_t ms, uint32_t& hours, uint32_t& minutes)
{
    // Example: 5430000 ms gives 1 hour and 30 minutes; the remaining 30000 ms are dropped.
    hours = ms / 3600000u;
    minutes = (ms % 3600000u) / 60000u;
}

// Only name, start, fade-in and colour go into fields. Channels, lamp kind and effect are not
// shown here, and a save leaves them as they are.
TEntryFields EntryToFields(const TTimeEntry& e)
{
    TEntryFields f;
    uint32_t h = 0, m = 0;
    f.name = e.name;
    MsToHoursMinutes(e.starttime, h, m);
    // The numbers are written without leading zeros, so 03:30 shows as "3" and "30".
    f.starthours = std::to_string(h);
    f.startminutes = std::to_string(m);
    MsToHoursMinutes(e.fadeintime, h, m);
    f.fadeinhours = std::to_string(h);
    f.fadeinminutes = std::to_string(m);
    f.color = e.color;
    return f;
}

TNumberRead ReadNumberField(const std::string& text, const std::string& label, const std::string& unit, int32_t lo,
                            int32_t hi)
{
    TNumberRead read;
    // std::all_of is true for an empty text too, so "" and "   " both get the "please enter"
    // message. Tabs are not counted as blank and go on to StrToInt.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; })) {
        read.error = label + ": Bitte die " + unit + " eingeben.";
        return read;
    }
    try {
        // StrToInt reports text that is no integer by throwing EConvertError; its message is
        // wrapped below.
        read.value = StrToInt(text);
    } catch (const EConvertError& e) {
        // Which of the four number fields: the conversion's own text does not say.
        read.error = label + " (" + unit + "): " + e.what();
        return read;
    }
    // On a range error, value still holds the number read. Callers must look at error first.
    if (read.value < lo || read.value > hi)
        read.error = label + ": Die " + unit + " müssen zwischen " + std::to_string(lo) + " und " +
                     std::to_string(hi) + " liegen.";
    return read;
}

namespace {

constexpr const char* StartLabel = "Startzeit";
constexpr const char* FadeinLabel = "Einblendzeit";
constexpr int32_t MaxFadeinHours = 24;  // a whole day at most

struct TEntryValues {
    uint32_t starttime = 0;
    uint32_t fadeintime = 0;
};

// Checks in the order of TEntryField and returns the first fault, so the editor can focus that
// field. values is written only after every check has passed.
std::optional<TFieldError> ReadEntryFields(const TEntryFields& fields, TEntryValues& values)
{
    // CutName changes a name only when it is too long, so any difference means the length limit is
    // exceeded.
    if (CutName(fields.name) != fields.name)
        return TFieldError{TEntryField::Name, "Name: Der Name darf höchstens " + std::to_string(MaxNameLength) +
                                                  " Zeichen lang sein."};
    if (const std::string problem = NameCharacterProblem(fields.name); !problem.empty())
        return TFieldError{TEntryField::Name, "Name: " + problem};
    // Each row holds a reference to the text in fields, which outlives this call.
    struct Number {
        TEntryField field;
        const std::string& text;
        const char* label;
        const char* unit;
        int32_t hi;
    };
    // Start hours run 0..23 and fade-in hours 0..24. All minutes run 0..59, and the lower bound is
    // always 0.
    const Number numbers[] = {{TEntryField::StartHours, fields.starthours, StartLabel, "Stunden", 23},
                              {TEntryField::StartMinutes, fields.startminutes, StartLabel, "Minuten", 59},
                              {TEntryField::FadeinHours, fields.fadeinhours, FadeinLabel, "Stunden", MaxFadeinHours},
                              {TEntryField::FadeinMinutes, fields.fadeinminutes, FadeinLabel, "Minuten", 59}};
    int32_t v[4] = {};
    for (size_t i = 0; i < std::size(numbers); ++i) {
        const Number& n = numbers[i];
        const TNumberRead read = ReadNumberField(n.text, n.label, n.unit, 0, n.hi);
        if (read.error) return TFieldError{n.field, *read.error};
        // v keeps the order of numbers: start hours, start minutes, fade-in hours, fade-in
        // minutes.
        v[i] = read.value;
    }
    // Example: fade-in 24 h 5 min is refused on the minutes field, while 24 h 0 min passes.
    if (v[2] == MaxFadeinHours && v[3] > 0)
        return TFieldError{TEntryField::FadeinMinutes,
                           std::string(FadeinLabel) + ": Höchstens 24 Stunden; bei 24 Stunden müssen die Minuten 0 sein."};
    values.starttime = HoursMinutesToMs(v[0], v[1]);
    values.fadeintime = HoursMinutesToMs(v[2], v[3]);
    return std::nullopt;
}

}  // namespace

// Runs the same checks as SaveTimeEntry and throws the values away, so the editor can test the
// fields without storing them.
std::optional<TFieldError> CheckEntryFields(const TEntryFields& fields)
{
    TEntryValues values;
    return ReadEntryFields(fields, values);
}

void SaveTimeEntry(TTimeEntries& entries, int32_t k, const TEntryFields& fields)
{
    // Check everything first, so that a bad field stores nothing.
    TEntryValues values;
    // Nothing is stored until every field has passed, so the entry is left as it was.
    if (const std::optional<TFieldError> error = ReadEntryFields(fields, values)) throw EEntryFieldError(*error);
    // at() throws std::out_of_range for a k outside the list. A negative k becomes a huge index
    // and is refused the same way.
    TTimeEntry& e = entries.at(static_cast<size_t>(k));
    e.name = fields.name;
    e.starttime = values.starttime;
    e.fadeintime = values.fadeintime;
    e.color = fields.color;
}

void AddTimeEntry(TTimeEntries& entries)
{
    TTimeEntry e;
    e.name = NewEntryName;
    // A new entry starts as one RGB group on channels 1, 2 and 3.
    e.channel = {1, 2, 3};
    entries.push_back(e);
}

void DeleteTimeEntry(TTimeEntries& entries, int32_t k)
{
    // Precondition: entries is not empty and k is in 0..n-1; neither is checked here.
    const auto n = static_cast<int32_t>(entries.size());
    // Example: with 4 entries and k = 1, entry 2 moves to 1 and entry 3 moves to 2, then the last
    // slot is dropped. CopyTimeEntry also cuts names to 20 characters on the way.
    for (int32_t m = k; m <= n - 2; ++m) CopyTimeEntry(entries, m + 1, m);
    entries.pop_back();
}

}  // namespace lumivo
