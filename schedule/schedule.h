// SPDX-License-Identifier: GPL-3.0-or-later
// The two entry arrays: the list order the user edits and the copy sorted by start time.
#pragma once

#include "schedule/timeentry.h"

#include <cstdint>

namespace lumivo {

// Copies entry from onto entry to, field by field, the name cut to 20 characters.
void CopyTimeEntry(TTimeEntries& entries, int32_t from, int32_t to);

// Sorts entries[lo..hi] by start time (unsigned), quicksort with Hoare partitioning.
// Not stable: the order of equal start times is exactly what the partitioning gives.
void TimeEntrySort(TTimeEntries& entries, int32_t lo, int32_t hi);

// sorted becomes a field-by-field copy of entries, sorted.
void UpdateSortedTimeEntries(const TTimeEntries& entries, TTimeEntries& sorted);

// The six entries every start begins with.
TTimeEntries CreateDefaultTimeEntries();

}  // namespace lumivo
