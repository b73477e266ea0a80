// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sceneeval.h"

#include "support/functions.h"
#include "support/numbers.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace lumivo {

namespace {

// now is the time since the start of the day the entry belongs to: t today, DayLength + t
// for the day before.
bool Started(const TTimeEntry& e, uint32_t now) { return e.starttime <= now; }

// The 32-bit sum wraps on purpose: a huge fade-in then counts as complete once started.
bool Complete(const TTimeEntry& e, uint32_t now) { return static_cast<uint32_t>(e.starttime + e.fadeintime) < now; }

// Progress of a fading entry: the quotient in extended precision, stored as single.
float Progress(const TTimeEntry& e, uint32_t now)
{
    if (now == e.starttime) return 0.0f;
    float p = static_cast<float>(static_cast<long double>(now - e.starttime) / static_cast<long double>(e.fadeintime));
    if (p > 1.0f) p = 1.0f;
    if (!(p >= 0.0f)) p = 0.0f;
    return p;
}

long double Blend(float p, float base, uint8_t target)
{
    const long double lp = p;
    return (1.0L - lp) * static_cast<long double>(base) + static_cast<long double>(target) * lp;
}

bool ValidChannel(uint16_t ch) { return ch >= 1 && ch <= DMXChannels; }

// One walk of the schedule at now: every started entry in order, with its colour, whether its
// fade is complete and, while it fades, its progress. Each result below keeps its own
// precision: the channel values as single floats, the colours rounded from the blend.
template <typename Visit, typename Filter>
void WalkStarted(const TTimeEntries& sorted, uint32_t now, Visit&& visit, Filter&& filter)
{
    for (const TTimeEntry& e : sorted) {
        if (!Started(e, now) || !filter(e)) continue;
        uint8_t rgb[3];
        SplitColor(e.color, rgb[0], rgb[1], rgb[2]);
        const bool complete = Complete(e, now);
        visit(e, rgb, complete, complete ? 1.0f : Progress(e, now), now);
    }
}

template <typename Visit>
void WalkStarted(const TTimeEntries& sorted, uint32_t now, Visit&& visit)
{
    WalkStarted(sorted, now, visit, [](const TTimeEntry&) { return true; });
}

// The day wraps at midnight: before the first entry of the day on a channel, the channel
// shows what the day before left it at this moment, so an evening lasts through the night
// and a fade that runs past midnight goes on. A channel with an entry at 00:00 starts the day
// from dark, as that entry says. The walk of the day before starts from dark as well.
// Walks the day before at t for the channels that need it (uncovered(e) is true for an
// entry driving one of them), then today.
template <typename Uncovered, typename Visit>
void WalkWrapped(const TTimeEntries& sorted, uint32_t t, Uncovered&& uncovered, Visit&& visit)
{
    WalkStarted(sorted, DayLength + t, visit, uncovered);
}

// Marks the channels that have an entry at 00:00 (the sorted list starts with them).
template <typename Mark>
void MarkMidnightEntries(const TTimeEntries& sorted, Mark&& mark)
{
    for (const TTimeEntry& e : sorted) {
        if (e.starttime != 0) break;
        mark(e);
    }
}

}  // namespace

namespace {

// A flickering entry acts on a channel for as long as it is the last one started there.
struct TFlicker {
    const TTimeEntry* entry = nullptr;
    uint32_t elapsed = 0;  // model ms since it started
    size_t index = 0;      // the channel's place in its group
};
struct TNoFlicker {};

// The evaluation, with the record of flickering channels only where some entry flickers: a
// schedule without flicker pays nothing for it.
template <bool WithFlicker>
void Evaluate(const TTimeEntries& sorted, uint32_t t, TChannelValues& channelvalue, const TEffectClock& clock)
{
    TChannelValues result{};
    TChannelValues base{};
    std::array<bool, DMXChannels + 1> covered{};
    MarkMidnightEntries(sorted, [&](const TTimeEntry& e) {
        for (uint16_t ch : e.channel)
            if (ValidChannel(ch)) covered[ch] = true;
    });
    [[maybe_unused]] std::conditional_t<WithFlicker, std::array<TFlicker, DMXChannels + 1>, TNoFlicker> flickering{};
    const auto apply = [&](const TTimeEntry& e, const uint8_t (&rgb)[3], bool complete, float p, uint32_t now) {
        const bool shapes = ShapesFade(e.effect.kind);
        [[maybe_unused]] const bool flickers = Flickers(e.effect.kind);
        for (size_t i = 0; i < e.channel.size(); ++i) {
            const uint16_t ch = e.channel[i];
            if (!ValidChannel(ch)) continue;
            if (shapes) {
                result[ch] = EffectFade(e, i, p, base[ch], rgb);
                if (complete) base[ch] = result[ch];
            } else if (complete) {
                result[ch] = base[ch] = ChannelTarget(e.kind, i, rgb);
            } else {
                result[ch] = static_cast<float>(Blend(p, base[ch], ChannelTarget(e.kind, i, rgb)));
            }
            if constexpr (WithFlicker) flickering[ch] = flickers ? TFlicker{&e, now - e.starttime, i} : TFlicker{};
        }
    };
    // The day before touches only channels without an entry at 00:00; its values on a
    // covered channel of a shared entry are put back to dark before today's walk.
    bool wrapped = false;
    WalkWrapped(
        sorted, t,
        [&](const TTimeEntry& e) {
            for (uint16_t ch : e.channel)
                if (ValidChannel(ch) && !covered[ch]) {
                    wrapped = true;
                    return true;
                }
            return false;
        },
        apply);
    if (wrapped)
        for (size_t ch = 1; ch <= DMXChannels; ++ch)
            if (covered[ch]) {
                result[ch] = base[ch] = 0.0f;
                if constexpr (WithFlicker) flickering[ch] = {};
            }
    WalkStarted(sorted, t, apply);
    if constexpr (WithFlicker)
        for (size_t ch = 1; ch <= DMXChannels; ++ch)
            if (const TFlicker& f = flickering[ch]; f.entry)
                result[ch] = EffectFlicker(*f.entry, f.index, result[ch], f.elapsed, clock);
    result[0] = 0.0f;
    channelvalue = result;
}

}  // namespace

void CalcDMXValues(const TTimeEntries& sorted, uint32_t t, TChannelValues& channelvalue, const TEffectClock& clock)
{
    const bool flicker =
        std::any_of(sorted.begin(), sorted.end(), [](const TTimeEntry& e) { return Flickers(e.effect.kind); });
    if (flicker) Evaluate<true>(sorted, t, channelvalue, clock);
    else Evaluate<false>(sorted, t, channelvalue, clock);
}

TLampGroup FirstLamp(const TTimeEntry& e)
{
    if (e.channel.empty()) return {0, 0, 0};
    if (e.kind == TLampKind::Single || e.channel.size() < 3) return {e.channel[0], e.channel[0], e.channel[0]};
    return {e.channel[0], e.channel[1], e.channel[2]};
}

uint32_t CalcCurrentColor(const TTimeEntries& sorted, uint32_t t)
{
    uint8_t base[3] = {0, 0, 0};
    uint32_t result = 0;
    const auto apply = [&](const TTimeEntry&, const uint8_t (&rgb)[3], bool complete, float p, uint32_t) {
        if (complete) {
            result = MakeColor(rgb[0], rgb[1], rgb[2]);
            base[0] = rgb[0];
            base[1] = rgb[1];
            base[2] = rgb[2];
            return;
        }
        int32_t v[3];
        for (int c = 0; c < 3; ++c) v[c] = static_cast<int32_t>(RoundEven(Blend(p, base[c], rgb[c])));
        result = MakeColor(v[0], v[1], v[2]);
    };
    // The whole schedule as one lamp: it wraps unless some entry starts at 00:00.
    const bool covered = !sorted.empty() && sorted.front().starttime == 0;
    if (!covered) WalkWrapped(sorted, t, [](const TTimeEntry&) { return true; }, apply);
    WalkStarted(sorted, t, apply);
    return result;
}

uint32_t CalcGroupColor(const TTimeEntries& sorted, uint32_t t, const TLampGroup& group)
{
    float base[3] = {0.0f, 0.0f, 0.0f};
    int32_t result[3] = {0, 0, 0};
    bool covered[3] = {false, false, false};
    MarkMidnightEntries(sorted, [&](const TTimeEntry& e) {
        for (uint16_t ch : e.channel)
            for (int k = 0; k < 3; ++k)
                if (ch == group[static_cast<size_t>(k)]) covered[k] = true;
    });
    // The entry's channels in their order, so a channel named twice takes the later colour.
    const auto apply = [&](bool wrap, const TTimeEntry& e, const uint8_t (&rgb)[3], bool complete, float p) {
        for (size_t i = 0; i < e.channel.size(); ++i) {
            const uint8_t target = ChannelTarget(e.kind, i, rgb);
            for (int k = 0; k < 3; ++k) {
                if (e.channel[i] != group[static_cast<size_t>(k)] || (wrap && covered[k])) continue;
                if (complete) {
                    result[k] = target;
                    base[k] = target;
                } else {
                    result[k] = static_cast<int32_t>(RoundEven(Blend(p, base[k], target)));
                }
            }
        }
    };
    if (!covered[0] || !covered[1] || !covered[2])
        WalkWrapped(
            sorted, t, [](const TTimeEntry&) { return true; },
            [&](const TTimeEntry& e, const uint8_t (&rgb)[3], bool complete, float p, uint32_t) {
                apply(true, e, rgb, complete, p);
            });
    WalkStarted(sorted, t, [&](const TTimeEntry& e, const uint8_t (&rgb)[3], bool complete, float p, uint32_t) {
        apply(false, e, rgb, complete, p);
    });
    return MakeColor(result[0], result[1], result[2]);
}

}  // namespace lumivo
