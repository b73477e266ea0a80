// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of the user's edits to the entries. Each step keeps the whole list as it
// was, so a step goes back exactly, whatever the edit did to the order or the channels;
// the steps reach the player only through SetEntries.
#pragma once

#include "engine/player.h"
#include "schedule/timeentry.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace lumivo {

class TScheduleHistory {
public:
    static constexpr size_t MaxSteps = 100;

    explicit TScheduleHistory(TPlayer& player) : player_(player) {}

    // Runs edit (a player command on the entries) and keeps the list from before it as a
    // step back; an edit that throws or changes nothing leaves no step. A new step ends
    // what could be redone.
    void Edit(const std::function<void()>& edit);
    // Back to the list before the last step, or forward again; false when there is none.
    bool Undo();
    bool Redo();
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // Forgets every step (another schedule was taken as a whole).
    void Clear();

private:
    TPlayer& player_;
    std::vector<TTimeEntries> undo_;
    std::vector<TTimeEntries> redo_;
};

// Whether two lists hold the same entries in the same order.
bool SameTimeEntries(const TTimeEntries& a, const TTimeEntries& b);

}  // namespace lumivo
