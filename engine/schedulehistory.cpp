// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/schedulehistory.h"

#include <algorithm>

namespace lumivo {

// Compares entries one by one in list order on name, start, colour, fade-in, lamp group and
// effect; lists of different length never match.
bool SameTimeEntries(const TTimeEntries& a, const TTimeEntries& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TTimeEntry& x, const TTimeEntry& y) {
        return x.name == y.name && x.starttime == y.starttime && x.color == y.color && x.fadeintime == y.fadeintime &&
               SameLampGroup(x, y) && x.effect == y.effect;
    });
}

void TScheduleHistory::Edit(const std::function<void()>& edit)
{
    // The copy is taken before edit runs; if edit throws, the copy is dropped and no step is kept.
    TTimeEntries before = player_.Entries();
    edit();
    // An edit that leaves every entry as it was records no step and keeps the redo list.
    if (SameTimeEntries(before, player_.Entries())) return;
    undo_.push_back(std::move(before));
    // Past MaxSteps the oldest step goes: the 101st push drops the first, so at most 100 remain.
    if (undo_.size() > MaxSteps) undo_.erase(undo_.begin());
    redo_.clear();
}

bool TScheduleHistory::Undo()
{
    if (undo_.empty()) return false;
    TTimeEntries back = std::move(undo_.back());
    undo_.pop_back();
    // The list in the player now becomes the redo step before SetEntries replaces it.
    redo_.push_back(player_.Entries());
    player_.SetEntries(back);
    return true;
}

bool TScheduleHistory::Redo()
{
    if (redo_.empty()) return false;
    TTimeEntries forward = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(player_.Entries());
    player_.SetEntries(forward);
    return true;
}

void TScheduleHistory::Clear()
{
    undo_.clear();
    redo_.clear();
}

}  // namespace lumivo
