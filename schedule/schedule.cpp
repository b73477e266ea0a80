// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/schedule.h"

#include "support/functions.h"

namespace lumivo {

void CopyTimeEntry(TTimeEntries& entries, int32_t from, int32_t to)
{
    // Neither index is range-checked; from and to may be the same entry.
    const TTimeEntry& source = entries[static_cast<size_t>(from)];
    TTimeEntry& target = entries[static_cast<size_t>(to)];
    // The name is cut on every copy, so an entry moved by the sort or a delete keeps at most 20
    // characters.
    target.name = CutName(source.name);
    target.starttime = source.starttime;
    target.color = source.color;
    target.channel = source.channel;
    target.kind = source.kind;
    target.fadeintime = source.fadeintime;
    target.effect = source.effect;
}

void TimeEntrySort(TTimeEntries& entries, int32_t lo, int32_t hi)
{
    if (lo >= hi) return;
    // The pivot is the middle entry's start time, taken as a value because the exchanges below
    // move entries around.
    const uint32_t pivot = entries[static_cast<size_t>((lo + hi) / 2)].starttime;
    int32_t i = lo;
    int32_t j = hi;
    // Each scan stops at an entry equal to the pivot, so i and j never run past lo..hi.
    do {
        while (entries[static_cast<size_t>(i)].starttime < pivot) ++i;
        while (entries[static_cast<size_t>(j)].starttime > pivot) --j;
        if (i <= j) {
            if (i != j) {
                // The exchange goes through a spare slot at the end of the array.
                entries.emplace_back();
                const auto last = static_cast<int32_t>(entries.size() - 1);
                CopyTimeEntry(entries, i, last);
                CopyTimeEntry(entries, j, i);
                CopyTimeEntry(entries, last, j);
                entries.pop_back();
            }
            ++i;
            --j;
        }
    } while (i <= j);
    // Example [5,1,3]: the pivot is 1, and the first swap gives [1,5,3]. The call on 1..2 then
    // swaps 5 and 3, giving [1,3,5].
    if (lo < j) TimeEntrySort(entries, lo, j);
    if (i < hi) TimeEntrySort(entries, i, hi);
}

void UpdateSortedTimeEntries(const TTimeEntries& entries, TTimeEntries& sorted)
{
    // For an empty list, hi is -1 and the sort returns at once.
    sorted.resize(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        sorted[k] = entries[k];
        sorted[k].name = CutName(entries[k].name);
    }
    TimeEntrySort(sorted, 0, static_cast<int32_t>(sorted.size()) - 1);
}

TTimeEntries CreateDefaultTimeEntries()
{
    struct Row {
        const char* name;
        uint32_t starttime;
        int32_t r, g, b;
        uint32_t fadeintime;
    };
    // Times are milliseconds after midnight: 12600000 is 03:30, 27000000 is 07:30, and a fade-in
    // of 10800000 lasts 3 hours.
    static constexpr Row rows[] = {
        {"Nacht", 0, 0, 0, 127, 0},
        {"Morgendämmerung", 12600000, 127, 0, 127, 10800000},
        {"Sonnenaufgang", 23400000, 255, 127, 0, 3600000},
        {"Tag", 27000000, 255, 255, 255, 1800000},
        {"Dämmerung", 59400000, 255, 127, 0, 3600000},
        {"Nacht", 63000000, 0, 0, 127, 7200000},
    };
    TTimeEntries entries;
    for (const Row& row : rows) {
        TTimeEntry e;
        e.name = row.name;
        e.starttime = row.starttime;
        e.color = MakeColor(row.r, row.g, row.b);
        e.channel[0] = 1;
        e.channel[1] = 2;
        e.channel[2] = 3;
        e.fadeintime = row.fadeintime;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace lumivo
