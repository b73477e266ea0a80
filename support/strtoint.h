// SPDX-License-Identifier: GPL-3.0-or-later
// The integer conversion of the edit fields.
#pragma once

#include <cstdint>
#include <string>

namespace lumivo {

// Reads a signed 32-bit integer: leading blanks, an optional sign, then decimal digits,
// or hexadecimal after "$", "0x" or "x". Anything else, an empty text or a value outside
// the signed 32-bit range throws EConvertError "'text' ist kein gültiger Integerwert".
// Hexadecimal without a sign may use all 32 bits ("$FFFFFFFF" is -1); with a minus sign
// its magnitude must be at most $80000000, as for decimal numbers.
int32_t StrToInt(const std::string& text);

}  // namespace lumivo
