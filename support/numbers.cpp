// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/numbers.h"

#include <cmath>

namespace lumivo {

int64_t RoundEven(long double v) { return std::llrint(v); }  // default mode: nearest, ties to even

int64_t Trunc(long double v) { return static_cast<int64_t>(std::trunc(v)); }

long double Frac(long double v) { return v - std::trunc(v); }

}  // namespace lumivo
