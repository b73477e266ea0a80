// SPDX-License-Identifier: GPL-3.0-or-later
// One lighting event of the day and the rules for its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumivo {

inline constexpr int MaxNameLength = 20;  // characters, not bytes

// What the channels of a lamp group are: three per RGB lamp (red, green, blue), or one per
// single-colour lamp (a house's window, a street lamp).
enum class TLampKind : uint8_t { Rgb, Single };

// What an entry does to its lamp group beyond the plain fade to its colour.
enum class TEffectKind : uint8_t {
    None,
    Houses,      // each lamp switches at its own moment within the fade-in
    Television,  // bluish flicker of a screen
    Fire,        // a fire or a candle
    Welding,     // bursts of flashes with pauses of seconds
    Storm,       // lightning over the group at random intervals of seconds
    Neon,        // a fluorescent tube: a few flickers, then steady
    Sodium,      // a sodium lamp warming from a dim red to the colour
};

// An entry's effect: its kind, the seed that makes every run the same, and the one setting
// the kind has (see EffectInfo; 0 for None).
struct TEntryEffect {
    TEffectKind kind = TEffectKind::None;
    uint32_t seed = 0;
    uint16_t param = 0;

    bool operator==(const TEntryEffect&) const = default;
};

struct TTimeEntry {
    std::string name;       // UTF-8, at most MaxNameLength characters
    uint32_t starttime = 0; // ms after midnight; any 32-bit value
    uint32_t color = 0;     // packed colour, red in the lowest byte
    // The lamp group: DMX channels in lamp order (R, G, B of each RGB lamp in turn).
    std::vector<uint16_t> channel = {0, 0, 0};
    uint32_t fadeintime = 0;  // ms
    TLampKind kind = TLampKind::Rgb;
    TEntryEffect effect;
};

// The brightness rule of a single-colour lamp: the largest of red, green and blue.
inline uint8_t Brightness(const uint8_t (&rgb)[3])
{
    const uint8_t rg = rgb[0] > rgb[1] ? rgb[0] : rgb[1];
    return rg > rgb[2] ? rg : rgb[2];
}

// What an entry's colour asks of its i-th channel: red, green or blue of an RGB lamp, the
// brightness for a single-colour lamp.
inline uint8_t ChannelTarget(TLampKind kind, size_t i, const uint8_t (&rgb)[3])
{
    return kind == TLampKind::Rgb ? rgb[i % 3] : Brightness(rgb);
}

// Whether two entries drive the same lamp group the same way.
inline bool SameLampGroup(const TTimeEntry& a, const TTimeEntry& b) { return a.kind == b.kind && a.channel == b.channel; }

using TTimeEntries = std::vector<TTimeEntry>;

// Why name cannot be an entry's name, in German, or empty when it can: control characters
// (C0, DEL, C1) and the bidirectional controls would hide or reorder what the list shows.
std::string NameCharacterProblem(const std::string& name);

// The first MaxNameLength characters of a UTF-8 text.
std::string CutName(const std::string& name);

}  // namespace lumivo
