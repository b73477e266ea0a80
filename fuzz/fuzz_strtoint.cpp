// SPDX-License-Identifier: GPL-3.0-or-later
// StrToInt against a model written from its rules, not from its code:
//   blanks (' ') first, then an optional '+' or '-', then either decimal digits or, after
//   "$", "x"/"X" or "0x"/"0X", hexadecimal digits; at least one digit and nothing after them.
//   Decimal must lie in -2147483648..2147483647. Hexadecimal without a sign may use all 32
//   bits ("$FFFFFFFF" is -1); with '-' its magnitude may be at most $80000000.
//   Anything else throws EConvertError "'<text>' ist kein gültiger Integerwert".
#include "support/exceptions.h"
#include "support/strtoint.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

int DigitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// The model: a value or nothing (the conversion error). Works on the digit string, so it
// needs no overflow checks of its own: leading zeros are dropped and the length bounds it.
std::optional<int32_t> Model(const std::string& text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int base = 10;
    const std::string rest = text.substr(i);
    if (rest.rfind("$", 0) == 0 || rest.rfind("x", 0) == 0 || rest.rfind("X", 0) == 0) {
        base = 16;
        i += 1;
    } else if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
        base = 16;
        i += 2;
    }
    const std::string digits = text.substr(i);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (DigitValue(c, base) < 0) return std::nullopt;
    const std::size_t first = digits.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "" : digits.substr(first);
    if (significant.size() > 10) return std::nullopt;  // beyond 32 bits in either base
    uint64_t magnitude = 0;
    for (char c : significant) magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(c, base));

    if (base == 10) {
        if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull) return std::nullopt;
        return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    }
    if (negative) {
        if (magnitude > 0x80000000ull) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    }
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(magnitude));  // two's complement: $FFFFFFFF is -1
}

[[noreturn]] void Mismatch(const std::string& text, const char* what)
{
    std::fprintf(stderr, "StrToInt(\"%s\"): %s\n", text.c_str(), what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<int32_t> expected = Model(text);
    try {
        const int32_t got = lumivo::StrToInt(text);
        if (!expected) {
            std::fprintf(stderr, "got %d where the conversion error was due\n", static_cast<int>(got));
            Mismatch(text, "no error");
        }
        if (got != *expected) {
            std::fprintf(stderr, "got %d, expected %d\n", static_cast<int>(got), static_cast<int>(*expected));
            Mismatch(text, "wrong value");
        }
    } catch (const lumivo::EConvertError& e) {
        if (expected) {
            std::fprintf(stderr, "expected %d\n", static_cast<int>(*expected));
            Mismatch(text, "conversion error for a valid number");
        }
        // what() is a C string: a text with a NUL byte shows up to it.
        const std::string message = "'" + text + "' ist kein gültiger Integerwert";
        if (std::string(e.what()) != message.c_str()) Mismatch(text, "wrong message");
    }
    return 0;
}
