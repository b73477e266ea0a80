// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/patchnotice.h"

#include "outputs/common/channelbuffer.h"
#include "outputs/common/settings.h"

#include <algorithm>

namespace lumivo::output {

namespace {

// The three keys are tested and removed together, so one stray key is enough to trigger the
// cleanup.
constexpr const char* kKeys[] = {LegacyPatch::kStartKey, LegacyPatch::kWidthKey, LegacyPatch::kCountKey};

std::string Range(int first, int last)
{
    // Range(1, 3) gives "1-3" and Range(5, 5) gives "5".
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

std::optional<LegacyPatch> LegacyPatchOf(const Settings& settings)
{
    // Read without noting problems: the keys are about to go.
    const auto value = [&settings](const char* key, int fallback) {
        // Only one to three plain digits get through, so std::stoi can neither throw nor overflow
        // here; "0" or "600" then fail the range check and take the fallback.
        const std::string text = settings.Get(key);
        if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
            return fallback;
        const int n = std::stoi(text);
        return n >= 1 && n <= kDmxChannels ? n : fallback;
    };
    // Each key falls back on its own, to 1, 3 and 1, the same defaults LampPatch uses.
    LegacyPatch patch{value(LegacyPatch::kStartKey, 1), value(LegacyPatch::kWidthKey, 3),
                      value(LegacyPatch::kCountKey, 1)};
    // One lamp at address 1 moves nothing, whatever its width.
    if (patch.start == 1 && patch.count == 1) return std::nullopt;
    return patch;
}

bool HasLegacyPatchKeys(const Settings& settings)
{
    // A key counts as present even when its value is unusable, so LoadSettings still removes it
    // and saves.
    for (const char* key : kKeys)
        if (settings.Has(key)) return true;
    return false;
}

void RemoveLegacyPatchKeys(Settings& settings)
{
    for (const char* key : kKeys) settings.Remove(key);
}

std::string LegacyPatchNotice(const std::string& name, const LegacyPatch& patch)
{
    const int w = patch.width;
    // The last repeated address is capped at 512. For example, start 10, count 4 and width 3 give
    // 10 + 12 - 1 = 21, so the notice names "10-21".
    const int last = std::min(patch.start + patch.count * w - 1, kDmxChannels);
    // Any width that is a multiple of 3, such as 6 for 16-bit lamps, is reported as RGB.
    const bool rgb = w % 3 == 0;
    std::string text = name + ": Die Leuchtenzuordnung dieser Ausgabe (Startadresse " + std::to_string(patch.start) +
                       ", " + std::to_string(w) + (w == 1 ? " Kanal" : " Kanäle") + " je Leuchte, " +
                       std::to_string(patch.count) + (patch.count == 1 ? " Leuchte" : " Leuchten") +
                       ") wird nicht mehr angewendet: Die DMX-Adressen legen jetzt allein die Lampengruppen des "
                       "Zeitplans fest, für jede Ausgabe gleich. Dasselbe Ergebnis geben die Einträge auf den "
                       "Kanälen " + Range(1, w) + " mit den Kanälen „" + Range(patch.start, last) + "“ (" +
                       (rgb ? "RGB-Leuchten" : "Einfarbige Leuchten") + ")";
    // This is the same offset that LampPatch::Address adds to channels above the width: start 10,
    // count 4 and width 3 give 9 + 9 = 18, so channel 4 becomes 22.
    const int shift = patch.start - 1 + (patch.count - 1) * w;
    // With start 1 and count 1 the shift is 0, and the sentence about later channels is left out.
    if (shift > 0)
        text += "; Einträge auf späteren Kanälen liegen " + std::to_string(shift) + " Kanäle höher (Kanal " +
                std::to_string(w + 1) + " wird " + std::to_string(w + 1 + shift) + ")";
    return text + ".";
}

}  // namespace lumivo::output
