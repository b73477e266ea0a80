// SPDX-License-Identifier: GPL-3.0-or-later
// The 8-bit texts plug-ins hand over: UTF-8 where they are valid UTF-8, else Latin-1, so a
// plug-in written with a single-byte character set still shows its umlauts.
#include "plugins/pluginhost.h"

namespace lumivo {
namespace {

// Length of the valid UTF-8 sequence starting at s[i] (shortest form, no surrogates, at
// most U+10FFFF), or 0.
std::size_t Utf8SequenceLength(const std::string& s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        if (lead == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

bool IsValidUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string DecodePluginText(const char* text)
{
    if (!text)
        return {};
    std::string raw(text);
    if (IsValidUtf8(raw))
        return raw;
    std::string out;
    out.reserve(raw.size() * 2);
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string LeftCharacters(const std::string& utf8, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < utf8.size(); ++n) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
    }
    return utf8.substr(0, i);
}

std::string PluginDisplayText(const char* text, std::size_t maxCharacters)
{
    if (!text)
        return {};
    // Whether the text is UTF-8 is decided on the whole of it, then only the part shown is
    // kept: a plug-in may hand over megabytes, which a list takes seconds to lay out.
    const std::string decoded = DecodePluginText(text);
    const std::string cut = LeftCharacters(decoded, maxCharacters);
    std::string out;
    out.reserve(cut.size());
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const auto c = static_cast<unsigned char>(cut[i]);
        const bool c0 = c < 0x20 || c == 0x7F;
        // C1 controls U+0080..U+009F are C2 80..C2 9F in UTF-8.
        const bool c1 = c == 0xC2 && i + 1 < cut.size() && static_cast<unsigned char>(cut[i + 1]) <= 0x9F;
        if (c0 || c1) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            if (c1)
                ++i;
        } else {
            out += cut[i];
        }
    }
    return out;
}

}  // namespace lumivo
