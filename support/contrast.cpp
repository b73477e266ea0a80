// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/contrast.h"

#include "support/functions.h"

#include <algorithm>
#include <cmath>

namespace lumivo {

namespace {

// An sRGB component (0..255) on the linear light scale.
double Linear(uint8_t c)
{
    const double v = c / 255.0;
    // The sRGB transfer curve. For example, 128 gives 0.502, then (0.557/1.055)^2.4, which is
    // about 0.216.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(uint32_t color)
{
    uint8_t r = 0, g = 0, b = 0;
    SplitColor(color, r, g, b);
    return 0.2126 * Linear(r) + 0.7152 * Linear(g) + 0.0722 * Linear(b);
}

double ContrastRatio(uint32_t a, uint32_t b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The 0.05 on both sides keeps black finite: white on black gives 1.05/0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t ReadableTextColor(uint32_t background)
{
    // Strictly greater, so a tie gives black.
    return ContrastRatio(background, TextWhite) > ContrastRatio(background, TextBlack) ? TextWhite : TextBlack;
}

}  // namespace lumivo
