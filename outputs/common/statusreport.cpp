// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/statusreport.h"

#include "lumivo_plugin.h"

#include <cstring>

namespace lumivo::output {

StatusReport ReportFor(const OutputStatus& status, const std::vector<std::string>& settingsProblems)
{
    // Idle keeps this default.
    StatusReport report{LUMIVO_STATUS_WAITING, "wartet auf den Start der Ausgabe"};
    switch (status.state) {
    case OutputStatus::State::Working: report = {LUMIVO_STATUS_RUNNING, "läuft: " + status.text}; break;
    case OutputStatus::State::Failed:
        // An empty waitingFor means a fault of the output's own, so an error; otherwise it is a
        // wait on something outside.
        report = status.waitingFor.empty()
                     ? StatusReport{LUMIVO_STATUS_ERROR, "Fehler: " + status.text}
                     : StatusReport{LUMIVO_STATUS_WAITING, "wartet auf " + status.waitingFor + ": " + status.text};
        break;
    case OutputStatus::State::Idle: break;
    }
    if (settingsProblems.empty())
        return report;
    // Each settings problem is followed by a space; the output's own text follows "Ausgabe: ".
    std::string text = "Fehler: ";
    for (const std::string& problem : settingsProblems)
        text += problem + " ";
    return {LUMIVO_STATUS_ERROR, text + "Ausgabe: " + report.text};
}

int32_t CopyStatus(const StatusReport& report, char* text, int32_t size)
{
    if (!text || size <= 0)
        return report.level;
    // For example, with size 6 and "läuft: x" the cut falls at 5, between bytes that are all
    // single characters; a cut landing on a UTF-8 continuation byte moves back to that character's
    // lead byte.
    size_t length = std::min(report.text.size(), static_cast<size_t>(size) - 1);
    // Not inside a UTF-8 sequence: back up to the byte that starts one.
    while (length > 0 && length < report.text.size() && (static_cast<unsigned char>(report.text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(text, report.text.data(), length);
    text[length] = '\0';
    return report.level;
}

}  // namespace lumivo::output
