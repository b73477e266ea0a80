#include "schedule/editor.h"

#include "schedule/schedule.h"
#include "support/strtoint.h"

namespace lumivo {

uint32_t HoursMinutesToMs(int32_t hours, int32_t minutes)
{
    return static_cast<uint32_t>(hours) * 3600000u + static_cast<uint32_t>(minutes) * 60000u;
}

void MsToHoursMinutes(uint32_t ms, uint32_t& hours, uint32_t& minutes)
{
    hours = ms / 3600000u;
    minutes = (ms % 3600000u) / 60000u;
}

TEntryFields EntryToFields(const TTimeEntry& e)
{
    TEntryFields f;
    uint32_t h = 0, m = 0;
    f.name = e.name;
    MsToHoursMinutes(e.starttime, h, m);
    f.starthours = std::to_string(h);
    f.startminutes = std::to_string(m);
    MsToHoursMinutes(e.fadeintime, h, m);
    f.fadeinhours = std::to_string(h);
    f.fadeinminutes = std::to_string(m);
    f.color = e.color;
    return f;
}

void SaveTimeEntry(TTimeEntries& entries, int32_t k, const TEntryFields& fields)
{
    // Convert first, in the order of the fields, so that a bad field stores nothing.
    const int32_t sh = StrToInt(fields.starthours);
    const int32_t sm = StrToInt(fields.startminutes);
    const int32_t fh = StrToInt(fields.fadeinhours);
    const int32_t fm = StrToInt(fields.fadeinminutes);
    TTimeEntry& e = entries.at(static_cast<size_t>(k));
    e.name = CutName(fields.name);
    e.starttime = HoursMinutesToMs(sh, sm);
    e.fadeintime = HoursMinutesToMs(fh, fm);
    e.color = fields.color;
}

void AddTimeEntry(TTimeEntries& entries)
{
    TTimeEntry e;
    e.name = NewEntryName;
    e.channel[0] = 1;
    e.channel[1] = 2;
    e.channel[2] = 3;
    entries.push_back(e);
}

void DeleteTimeEntry(TTimeEntries& entries, int32_t k)
{
    const auto n = static_cast<int32_t>(entries.size());
    for (int32_t m = k; m <= n - 2; ++m) CopyTimeEntry(entries, m + 1, m);
    entries.pop_back();
}

}  // namespace lumivo
