// SPDX-License-Identifier: GPL-3.0-or-later
// Rounding as the evaluation, the clock and the status display need it.
#pragma once

#include <cstdint>

namespace lumivo {

// Round to nearest, ties to even; Trunc toward zero; Frac = v - Trunc(v).
int64_t RoundEven(long double v);
int64_t Trunc(long double v);
long double Frac(long double v);

}  // namespace lumivo
