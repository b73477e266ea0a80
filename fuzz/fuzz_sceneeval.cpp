// SPDX-License-Identifier: GPL-3.0-or-later
// Scene evaluation of any schedule at any time: no crash, every channel value a number in
// 0..255 with channel 0 left at 0, and the packed colour's top byte 0.
//
// Input: the time (4 bytes), then 18 bytes per entry: start time, colour (raw, top byte
// included), three channels (16 bits each, any value), fade-in time. Each entry's effect, its
// seed and setting (any value) come from those bytes; the real time for flicker from the
// bytes left over.
#include "engine/sceneeval.h"
#include "schedule/schedule.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
T Take(const uint8_t*& data)
{
    T v;
    std::memcpy(&v, data, sizeof v);
    data += sizeof v;
    return v;
}

[[noreturn]] void Fail(const char* what, long detail)
{
    std::fprintf(stderr, "scene evaluation: %s (%ld)\n", what, detail);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    constexpr std::size_t EntrySize = 18;
    constexpr std::size_t MaxEntries = 64;
    if (size < 4) return 0;
    const uint8_t* p = data;
    const uint32_t t = Take<uint32_t>(p);
    lumivo::TTimeEntries entries;
    for (std::size_t n = (size - 4) / EntrySize; n > 0 && entries.size() < MaxEntries; --n) {
        lumivo::TTimeEntry e;
        e.name = "E";
        e.starttime = Take<uint32_t>(p);
        e.color = Take<uint32_t>(p);
        for (uint16_t& ch : e.channel) ch = Take<uint16_t>(p);
        e.fadeintime = Take<uint32_t>(p);
        e.effect.kind = static_cast<lumivo::TEffectKind>((e.starttime ^ e.fadeintime) % 8);
        e.effect.seed = e.color;
        e.effect.param = static_cast<uint16_t>(e.fadeintime >> 8);
        entries.push_back(e);
    }
    lumivo::TEffectClock clock;
    for (const uint8_t* end = data + size; p < end; ++p) clock.realms = clock.realms * 251u + *p;
    clock.rate = static_cast<double>(clock.realms % 20000u) / 2.0;
    lumivo::TTimeEntries sorted;
    lumivo::UpdateSortedTimeEntries(entries, sorted);

    lumivo::TChannelValues values;
    values.fill(-1.0f);  // every element must be written
    lumivo::CalcDMXValues(sorted, t, values, clock);
    if (values[0] != 0.0f) Fail("channel 0 is not 0", 0);
    for (int ch = 1; ch <= lumivo::DMXChannels; ++ch) {
        const float v = values[static_cast<std::size_t>(ch)];
        if (!std::isfinite(v) || v < 0.0f || v > 255.0f) Fail("channel value outside 0..255", ch);
    }
    const uint32_t colour = lumivo::CalcCurrentColor(sorted, t);
    if ((colour >> 24) != 0) Fail("colour with a top byte", static_cast<long>(colour));
    return 0;
}
