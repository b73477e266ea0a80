// SPDX-License-Identifier: GPL-3.0-or-later
// What an entry's effect does to the channels of its lamp group. Each effect is a rule of
// the entry's seed and the times passed in, so a run repeats exactly:
// - switching and warming (Häuser, Natriumdampf) shape the fade and follow the model clock;
// - flicker (Fernseher, Feuer, Schweißen, Gewitter, Neonröhre) follows real time, so a
//   television flickers the same at every speed.
#pragma once

#include "schedule/timeentry.h"

#include <cstddef>
#include <cstdint>

namespace lumivo {

// The real time flicker follows: milliseconds of the player's ticks, and the model
// milliseconds that pass per real millisecond (the speed or a followed clock's rate).
struct TEffectClock {
    uint64_t realms = 0;
    double rate = 1000.0;
};

// Whether kind shapes the fade (switching, warming) or flickers on top of it. Asked for every
// entry of every evaluation, so they are inline.
inline bool ShapesFade(TEffectKind kind) { return kind == TEffectKind::Houses || kind == TEffectKind::Sodium; }
inline bool Flickers(TEffectKind kind) { return kind != TEffectKind::None && !ShapesFade(kind); }

// Which lamp of e's group channel index i belongs to, and which of its colours (0 red, 1 green,
// 2 blue; -1 for a single-colour lamp).
size_t LampOf(const TTimeEntry& e, size_t i);
int ComponentOf(const TTimeEntry& e, size_t i);

// A lamp's own random number in [0, 1) for stream and n: the same for the same seed.
float EffectRandom(uint32_t seed, uint32_t lamp, uint32_t stream, uint64_t n);

// The i-th channel of e's group at progress p of its fade-in (1 once complete), fading from
// base towards the colour rgb, for an entry whose effect shapes the fade:
// - Häuser: the lamp keeps base until its own moment within the fade-in, then shows its
//   colour; the lamps chosen to stay dark (param %) go dark at that moment instead.
// - Natriumdampf: the lamp starts at a dim red (param % of its brightness) and warms to its
//   colour over the fade-in; switched to black it fades as usual.
float EffectFade(const TTimeEntry& e, size_t i, float p, float base, const uint8_t (&rgb)[3]);

// The i-th channel of e's group for a flickering effect: value is what the fade gives,
// elapsed the model milliseconds since e started.
float EffectFlicker(const TTimeEntry& e, size_t i, float value, uint32_t elapsed, const TEffectClock& clock);

// Timing of the flicker, in real milliseconds.
inline constexpr uint32_t TelevisionScene = 120;  // one picture's light
inline constexpr uint32_t FireStep = 60;          // the slow flame; a faster flicker rides on it
inline constexpr uint32_t FireFlicker = 20;
inline constexpr uint32_t WeldingSpark = 30;      // one flash of a burst
inline constexpr uint32_t StormSweep = 150;       // a flash crosses the group within this

}  // namespace lumivo
