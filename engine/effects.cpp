// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/effects.h"

#include "schedule/effect.h"

#include <algorithm>
#include <cmath>

namespace lumivo {

namespace {

// Streams of random numbers, one per use, so that no two rules share a number.
enum : uint32_t {
    StreamMoment = 1,
    StreamDark,
    StreamLevel,
    StreamTint,
    StreamSlow,
    StreamFast,
    StreamBurst,
    StreamBurstStart,
    StreamSpark,
    StreamFlash,
    StreamStrokes,
    StreamStrokeGap,
    StreamStrokeLength,
    StreamStrokeLevel,
    StreamDelay,
    StreamOff,
    StreamOn,
    StreamOffset,
};

uint32_t Mix(uint32_t h)
{
    // The finaliser of MurmurHash3: every input bit moves every output bit.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// The setting within its range, whatever a caller stored.
uint16_t Setting(const TTimeEntry& e)
{
    const TEffectInfo& info = EffectInfo(e.effect.kind);
    return std::clamp(e.effect.param, info.lo, info.hi);
}

// A single-precision blend may land a hair outside the range of its ends.
float FadeBetween(float from, float to, float p) { return std::clamp((1.0f - p) * from + p * to, 0.0f, 255.0f); }

float Param(const TTimeEntry& e) { return static_cast<float>(Setting(e)); }

// A lamp's own offset into the flicker, so that the lamps of a group do not flicker as one.
uint64_t Shifted(const TTimeEntry& e, uint32_t lamp, const TEffectClock& clock)
{
    return clock.realms + static_cast<uint64_t>(EffectRandom(e.effect.seed, lamp, StreamOffset, 0) * 10000.0f);
}

float Television(const TTimeEntry& e, uint32_t lamp, int component, float value, const TEffectClock& clock)
{
    const float s = Param(e) / 100.0f;
    const uint64_t scene = Shifted(e, lamp, clock) / TelevisionScene;
    const float level = 1.0f - s * EffectRandom(e.effect.seed, lamp, StreamLevel, scene);
    // The picture's colour changes with the scene: less red and green in a blue scene.
    const float tint = EffectRandom(e.effect.seed, lamp, StreamTint, scene);
    float factor = level;
    if (component == 0) factor *= 1.0f - 0.5f * s * tint;
    if (component == 1) factor *= 1.0f - 0.25f * s * tint;
    return value * factor;
}

float Fire(const TTimeEntry& e, uint32_t lamp, int component, float value, const TEffectClock& clock)
{
    const float s = Param(e) / 100.0f;
    const uint64_t r = Shifted(e, lamp, clock);
    const uint64_t step = r / FireStep;
    const float f = static_cast<float>(r % FireStep) / static_cast<float>(FireStep);
    const float slow = (1.0f - f) * EffectRandom(e.effect.seed, lamp, StreamSlow, step) +
                       f * EffectRandom(e.effect.seed, lamp, StreamSlow, step + 1);
    const float fast = EffectRandom(e.effect.seed, lamp, StreamFast, r / FireFlicker);
    const float level = 1.0f - s * (0.7f * slow + 0.3f * fast);
    // A dimmer flame is redder: green and blue drop faster than red.
    if (component == 1) return value * level * level;
    if (component == 2) return value * level * level * level;
    return value * level;
}

float Welding(const TTimeEntry& e, uint32_t lamp, float value, const TEffectClock& clock)
{
    const uint64_t cycle = static_cast<uint64_t>(Setting(e)) * 1000u;
    const uint64_t r = Shifted(e, lamp, clock);
    const uint64_t n = r / cycle;
    const uint64_t pos = r % cycle;
    // A burst of 0.4 to 2.4 s somewhere in each pause.
    const uint64_t burst =
        std::min<uint64_t>(cycle, 400u + static_cast<uint64_t>(EffectRandom(e.effect.seed, lamp, StreamBurst, n) * 2000.0f));
    const uint64_t start =
        static_cast<uint64_t>(EffectRandom(e.effect.seed, lamp, StreamBurstStart, n) * static_cast<float>(cycle - burst));
    if (pos < start || pos >= start + burst) return 0.0f;
    const uint64_t spark = (pos - start) / WeldingSpark;
    const bool on = EffectRandom(e.effect.seed, lamp, StreamSpark, n * 1000003u + spark) < 0.6f;
    return on ? value : 0.0f;
}

float Storm(const TTimeEntry& e, uint32_t lamp, float value, const TEffectClock& clock)
{
    // The flashes belong to the whole group (lamp 0's numbers); each lamp sees them a little
    // later than the one before, as a flash crosses the sky.
    const uint64_t cycle = static_cast<uint64_t>(Setting(e)) * 1000u;
    const uint64_t n = clock.realms / cycle;
    const uint64_t pos = clock.realms % cycle;
    const uint32_t seed = e.effect.seed;
    const uint64_t flash = static_cast<uint64_t>(EffectRandom(seed, 0, StreamFlash, n) * 0.7f * static_cast<float>(cycle));
    uint64_t at = flash + static_cast<uint64_t>(EffectRandom(seed, lamp, StreamDelay, n) * static_cast<float>(StormSweep));
    const int strokes = 1 + static_cast<int>(EffectRandom(seed, 0, StreamStrokes, n) * 3.0f);
    for (int k = 0; k < strokes; ++k) {
        const uint64_t id = n * 4u + static_cast<uint64_t>(k);
        const uint64_t length = 30u + static_cast<uint64_t>(EffectRandom(seed, 0, StreamStrokeLength, id) * 70.0f);
        if (pos >= at && pos < at + length)
            return std::max(value, 255.0f * (0.7f + 0.3f * EffectRandom(seed, 0, StreamStrokeLevel, id)));
        at += length + 60u + static_cast<uint64_t>(EffectRandom(seed, 0, StreamStrokeGap, id) * 150.0f);
    }
    return value;
}

float Neon(const TTimeEntry& e, uint32_t lamp, float value, uint32_t elapsed, const TEffectClock& clock)
{
    // Real time since the tube was switched on; a clock that stands tells nothing, so the
    // tube is steady.
    if (!(clock.rate > 0.0)) return value;
    const double real = static_cast<double>(elapsed) / clock.rate;
    const uint16_t flickers = Setting(e);
    // Each flicker: dark for 40 to 200 ms, then lit for 30 to 250 ms.
    if (real >= flickers * (200.0 + 250.0)) return value;  // long steady
    double t = 0.0;
    for (uint32_t k = 0; k < flickers; ++k) {
        t += 40.0 + 160.0 * EffectRandom(e.effect.seed, lamp, StreamOff, k);
        if (real < t) return 0.0f;
        t += 30.0 + 220.0 * EffectRandom(e.effect.seed, lamp, StreamOn, k);
        if (real < t) return value;
    }
    return value;
}

}  // namespace

size_t LampOf(const TTimeEntry& e, size_t i) { return e.kind == TLampKind::Rgb ? i / 3 : i; }

int ComponentOf(const TTimeEntry& e, size_t i) { return e.kind == TLampKind::Rgb ? static_cast<int>(i % 3) : -1; }

float EffectRandom(uint32_t seed, uint32_t lamp, uint32_t stream, uint64_t n)
{
    uint32_t h = Mix(seed ^ 0x9e3779b9u);
    h = Mix(h ^ lamp);
    h = Mix(h ^ (stream * 0x27d4eb2du));
    h = Mix(h ^ static_cast<uint32_t>(n));
    h = Mix(h ^ static_cast<uint32_t>(n >> 32));
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

float EffectFade(const TTimeEntry& e, size_t i, float p, float base, const uint8_t (&rgb)[3])
{
    const auto lamp = static_cast<uint32_t>(LampOf(e, i));
    const float target = ChannelTarget(e.kind, i, rgb);
    switch (e.effect.kind) {
    case TEffectKind::Houses: {
        if (p <= EffectRandom(e.effect.seed, lamp, StreamMoment, 0) && p < 1.0f) return base;
        const bool dark = EffectRandom(e.effect.seed, lamp, StreamDark, 0) * 100.0f < Param(e);
        return dark ? 0.0f : target;
    }
    case TEffectKind::Sodium: {
        const float brightness = static_cast<float>(Brightness(rgb));
        if (brightness == 0.0f) return FadeBetween(base, target, p);
        // The glow is red: the red channel of an RGB lamp, or the brightness of a single one.
        const float glow = ComponentOf(e, i) <= 0 ? brightness * Param(e) / 100.0f : 0.0f;
        return FadeBetween(glow, target, p);
    }
    default:
        return FadeBetween(base, target, p);
    }
}

float EffectFlicker(const TTimeEntry& e, size_t i, float value, uint32_t elapsed, const TEffectClock& clock)
{
    const auto lamp = static_cast<uint32_t>(LampOf(e, i));
    const int component = ComponentOf(e, i);
    float v = value;
    switch (e.effect.kind) {
    case TEffectKind::Television: v = Television(e, lamp, component, value, clock); break;
    case TEffectKind::Fire: v = Fire(e, lamp, component, value, clock); break;
    case TEffectKind::Welding: v = Welding(e, lamp, value, clock); break;
    case TEffectKind::Storm: v = Storm(e, lamp, value, clock); break;
    case TEffectKind::Neon: v = Neon(e, lamp, value, elapsed, clock); break;
    default: break;
    }
    return std::clamp(v, 0.0f, 255.0f);
}

}  // namespace lumivo
