// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sceneeval.h"

#include "support/functions.h"
#include "support/numbers.h"

namespace lumivo {

namespace {

bool Started(const TTimeEntry& e, uint32_t t) { return e.starttime <= t; }

// The 32-bit sum wraps on purpose: a huge fade-in then counts as complete once started.
bool Complete(const TTimeEntry& e, uint32_t t) { return static_cast<uint32_t>(e.starttime + e.fadeintime) < t; }

// Progress of a fading entry: the quotient in extended precision, stored as single.
float Progress(const TTimeEntry& e, uint32_t t)
{
    if (t == e.starttime) return 0.0f;
    float p = static_cast<float>(static_cast<long double>(t - e.starttime) / static_cast<long double>(e.fadeintime));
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

// The one walk of the schedule at time t: every started entry in order, with its colour,
// whether its fade is complete and, while it fades, its progress. Each result below keeps
// its own precision: the channel values as single floats, the colours rounded from the blend.
template <typename Visit>
void WalkStarted(const TTimeEntries& sorted, uint32_t t, Visit&& visit)
{
    for (const TTimeEntry& e : sorted) {
        if (!Started(e, t)) continue;
        uint8_t rgb[3];
        SplitColor(e.color, rgb[0], rgb[1], rgb[2]);
        const bool complete = Complete(e, t);
        visit(e, rgb, complete, complete ? 1.0f : Progress(e, t));
    }
}

}  // namespace

void CalcDMXValues(const TTimeEntries& sorted, uint32_t t, TChannelValues& channelvalue)
{
    TChannelValues result{};
    TChannelValues base{};
    WalkStarted(sorted, t, [&](const TTimeEntry& e, const uint8_t (&rgb)[3], bool complete, float p) {
        for (int c = 0; c < 3; ++c) {
            const uint16_t ch = e.channel[c];
            if (!ValidChannel(ch)) continue;
            if (complete) {
                result[ch] = rgb[c];
                base[ch] = rgb[c];
            } else {
                result[ch] = static_cast<float>(Blend(p, base[ch], rgb[c]));
            }
        }
    });
    result[0] = 0.0f;
    channelvalue = result;
}

uint32_t CalcCurrentColor(const TTimeEntries& sorted, uint32_t t)
{
    uint8_t base[3] = {0, 0, 0};
    uint32_t result = 0;
    WalkStarted(sorted, t, [&](const TTimeEntry&, const uint8_t (&rgb)[3], bool complete, float p) {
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
    });
    return result;
}

uint32_t CalcGroupColor(const TTimeEntries& sorted, uint32_t t, const TLampGroup& group)
{
    float base[3] = {0.0f, 0.0f, 0.0f};
    int32_t result[3] = {0, 0, 0};
    WalkStarted(sorted, t, [&](const TTimeEntry& e, const uint8_t (&rgb)[3], bool complete, float p) {
        // Red, green, blue in this order, so a channel named twice takes the later colour.
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                if (e.channel[c] != group[static_cast<size_t>(k)]) continue;
                if (complete) {
                    result[k] = rgb[c];
                    base[k] = rgb[c];
                } else {
                    result[k] = static_cast<int32_t>(RoundEven(Blend(p, base[k], rgb[c])));
                }
            }
        }
    });
    return MakeColor(result[0], result[1], result[2]);
}

}  // namespace lumivo
