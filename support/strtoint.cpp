// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/strtoint.h"

#include "support/exceptions.h"

namespace lumivo {

namespace {

// Quotes the whole text as passed in, leading blanks and sign included, so the message shows what
// the user typed.
[[noreturn]] void ConvertError(const std::string& text)
{
    throw EConvertError("'" + text + "' ist kein gültiger Integerwert");
}

// Maps one hexadecimal digit of either case to 0..15; -1 makes the caller reject the text.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t StrToInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Reached by an empty text, blanks only, a lone sign, or a prefix with no digits after it such
    // as "0x".
    if (i >= text.size()) ConvertError(text);

    // Unsigned hexadecimal may fill all 32 bits (as "$FFFFFFFF" = -1); with a minus sign the
    // magnitude must fit like a decimal one, or "-$FFFFFFFF" would wrap round to +1.
    const uint64_t limit = negative ? 0x80000000ull : (base == 16 ? 0xFFFFFFFFull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) ConvertError(text);
        // The limit check after every digit keeps value at most 0xFFFFFFFF before the next
        // multiplication, so the 64-bit arithmetic cannot overflow.
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > limit) ConvertError(text);
    }
    const uint32_t bits = static_cast<uint32_t>(value);
    // Negation works on the unsigned bits: "-$80000000" gives 0u - 0x80000000 = 0x80000000, which
    // reads back as INT32_MIN, while "$FFFFFFFF" keeps its bits and reads as -1.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
}

}  // namespace lumivo
