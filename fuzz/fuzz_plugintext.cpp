// SPDX-License-Identifier: GPL-3.0-or-later
// The 8-bit texts plug-ins hand over: whatever the bytes, the decoded text is valid UTF-8;
// valid UTF-8 passes unchanged and anything else is read as Latin-1, byte for code point.
// LeftCharacters keeps a prefix of whole characters.
#include "plugins/pluginhost.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Code points of s, or nothing when s is not UTF-8 (by decoding: shortest form only, no
// surrogates, nothing above U+10FFFF).
std::optional<std::vector<uint32_t>> DecodeUtf8(const std::string& s)
{
    std::vector<uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra;
        uint32_t cp;
        if (b < 0x80) { extra = 0; cp = b; }
        else if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; }
        else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; }
        else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; }
        else return std::nullopt;
        if (i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;  // cut short
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "plug-in text: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0) {
        if (!lumivo::DecodePluginText(nullptr).empty()) Fail("a null text is not empty");
        return 0;
    }
    // The first byte picks the character count for LeftCharacters; the rest is the C text.
    const std::size_t count = data[0];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    bytes = bytes.c_str();  // a plug-in's text ends at its first NUL

    const std::string decoded = lumivo::DecodePluginText(bytes.c_str());
    const auto points = DecodeUtf8(decoded);
    if (!points) Fail("the decoded text is not valid UTF-8");
    if (DecodeUtf8(bytes)) {
        if (decoded != bytes) Fail("valid UTF-8 was changed");
    } else {
        if (points->size() != bytes.size()) Fail("Latin-1 reading: not one character per byte");
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if ((*points)[i] != static_cast<unsigned char>(bytes[i])) Fail("Latin-1 reading: wrong character");
    }

    const std::string left = lumivo::LeftCharacters(decoded, count);
    if (decoded.compare(0, left.size(), left) != 0) Fail("LeftCharacters is no prefix");
    const auto leftPoints = DecodeUtf8(left);
    if (!leftPoints) Fail("LeftCharacters cut a character");
    if (leftPoints->size() != std::min(count, points->size())) Fail("LeftCharacters kept the wrong count");
    return 0;
}
