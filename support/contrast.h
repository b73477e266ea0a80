// SPDX-License-Identifier: GPL-3.0-or-later
// Readable text on a coloured background, by the WCAG contrast rules.
#pragma once

#include <cstdint>

namespace lumivo {

inline constexpr uint32_t TextBlack = 0x000000;
inline constexpr uint32_t TextWhite = 0xFFFFFF;

// WCAG relative luminance of a packed colour (0 black .. 1 white); the top byte is ignored.
double RelativeLuminance(uint32_t color);
// WCAG contrast ratio of two packed colours, 1 (none) .. 21 (black on white).
double ContrastRatio(uint32_t a, uint32_t b);
// Black or white, whichever contrasts more with background; black on a tie.
uint32_t ReadableTextColor(uint32_t background);

}  // namespace lumivo
