// SPDX-License-Identifier: GPL-3.0-or-later
// What a plug-in answers to DLLGetStatus: a level and a German text ("läuft", "wartet auf …",
// "Fehler: …").
#pragma once

#include "outputs/common/sender.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumivo::output {

struct StatusReport {
    int32_t level;  // LUMIVO_STATUS_*
    std::string text;
    bool operator==(const StatusReport&) const = default;
};

// The report for the sender's status. Settings that could not be used make it an error whatever
// the output does, since the lamps may then sit on another universe or address.
StatusReport ReportFor(const OutputStatus& status, const std::vector<std::string>& settingsProblems = {});

// Copies report.text into the host's buffer of size bytes, zero-terminated and cut at a character
// boundary where it is longer; returns report.level.
int32_t CopyStatus(const StatusReport& report, char* text, int32_t size);

}  // namespace lumivo::output
