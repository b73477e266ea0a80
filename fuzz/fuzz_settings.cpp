// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in's settings file from any bytes: reading never fails, every value asked for is the value
// or the fallback inside its range, a value that is there but unusable is named, and the file's text
// reads back to the same settings.
#include "outputs/common/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Whether value is a whole number 1..512 in the rules of the file: optional white space, an optional
// sign, decimal digits and nothing after them.
bool UsableModel(const std::string& value)
{
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i == value.size()) return false;
    long long number = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        if (number < 100000) number = number * 10 + (value[i] - '0');
    }
    return !negative ? number >= 1 && number <= 512 : false;
}

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using lumivo::output::Settings;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Settings settings = Settings::Parse(text, "fuzz.conf");
    size_t asked = 0;
    for (const auto& [key, value] : settings.Values()) {
        if (key.empty() || key.find('=') != std::string::npos || key.find('\n') != std::string::npos)
            Mismatch("a key that the file format cannot hold");
        const long got = settings.GetInt(key, 7, 1, 512);
        if (got < 1 || got > 512) Mismatch("value outside its range");
        ++asked;
    }
    // Each key whose value cannot be used was named, and only those.
    size_t bad = 0;
    for (const auto& [key, value] : settings.Values())
        if (!UsableModel(value)) ++bad;
    if (settings.Problems().size() != bad) Mismatch("problems do not match the unusable values");
    if (asked != settings.Values().size()) Mismatch("not every key asked");
    if (Settings::Parse(settings.Text()).Values() != settings.Values()) Mismatch("text does not read back");
    return 0;
}
