// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/timeentry.h"

#include <cstdio>

namespace lumivo {

// Decodes UTF-8 leniently: the lead byte alone sets the length, each following byte adds its low 6
// bits unchecked, and bytes past the end read as 0. For example, E2 80 8E gives 0x2, then 0x80,
// then 0x200E, which is a direction mark. A stray continuation byte such as 0x85 is taken as code
// point 0x85 and reported as a control.
std::string NameCharacterProblem(const std::string& name)
{
    for (size_t i = 0; i < name.size();) {
        const auto b = [&](size_t k) { return k < name.size() ? static_cast<unsigned char>(name[k]) : 0u; };
        uint32_t cp = b(i);
        size_t n = 1;
        if (cp >= 0xF0) n = 4, cp &= 0x07u;
        else if (cp >= 0xE0) n = 3, cp &= 0x0Fu;
        else if (cp >= 0xC0) n = 2, cp &= 0x1Fu;
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3Fu);
        const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
        const bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                          (cp >= 0x2066 && cp <= 0x2069);
        if (control || bidi) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            return std::string("Der Name enthält das ") + (control ? "Steuerzeichen " : "Richtungszeichen ") + code +
                   "; Steuer- und Richtungszeichen sind in Namen nicht erlaubt.";
        }
        // Stepping by n can pass the end on a truncated sequence; the loop condition ends it
        // there.
        i += n;
    }
    return {};
}

std::string CutName(const std::string& name)
{
    // Count characters: a UTF-8 character starts at every byte that is not 10xxxxxx.
    int characters = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) {
            // Returns the bytes before the 21st character's lead byte, so a multibyte character is
            // never split and at most MaxNameLength characters remain.
            if (characters == MaxNameLength) return name.substr(0, i);
            ++characters;
        }
    }
    return name;
}

}  // namespace lumivo
