// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the light engine's hot paths: one evaluation, one preview refresh and one
// clock tick's core work, for the default schedule and for large ones.
#include "engine/clock.h"
#include "engine/sceneeval.h"
#include "schedule/effect.h"
#include "engine/statusdisplay.h"
#include "schedule/schedule.h"
#include "support/functions.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace lumivo;

// n entries spread evenly over the day, each with its own colour and a fade-in of up to
// three spacings, so that at any time some entries are complete and one or more fade.
TTimeEntries SpreadSchedule(int n)
{
    if (n == 6) return CreateDefaultTimeEntries();
    TTimeEntries entries;
    const uint32_t spacing = DayLength / static_cast<uint32_t>(n);
    uint32_t seed = 12345;
    for (int k = 0; k < n; ++k) {
        seed = seed * 1664525u + 1013904223u;
        TTimeEntry e;
        e.name = "Eintrag " + std::to_string(k);
        e.starttime = static_cast<uint32_t>(k) * spacing + (seed >> 16) % (spacing / 2 + 1);
        e.color = MakeColor(static_cast<int32_t>(seed >> 8), static_cast<int32_t>(seed >> 16),
                            static_cast<int32_t>(seed >> 24));
        e.channel[0] = 1;
        e.channel[1] = 2;
        e.channel[2] = 3;
        e.fadeintime = (seed >> 4) % (3 * spacing + 1);
        entries.push_back(e);
    }
    return entries;
}

TTimeEntries Sorted(int n)
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(SpreadSchedule(n), sorted);
    return sorted;
}

// The next time of day, as the clock at x1000 would give it.
uint32_t NextTime(uint32_t t) { return t >= DayLength ? 0 : t + 1000; }

void BM_CalcDMXValues(benchmark::State& state)
{
    const TTimeEntries sorted = Sorted(static_cast<int>(state.range(0)));
    TChannelValues channelvalue{};
    uint32_t t = 0;
    for (auto _ : state) {
        CalcDMXValues(sorted, t, channelvalue);
        benchmark::DoNotOptimize(channelvalue.data());
        benchmark::ClobberMemory();
        t = NextTime(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcDMXValues)->Arg(6)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kNanosecond);

void BM_CalcCurrentColor(benchmark::State& state)
{
    const TTimeEntries sorted = Sorted(static_cast<int>(state.range(0)));
    uint32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CalcCurrentColor(sorted, t));
        t = NextTime(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcCurrentColor)->Arg(6)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kNanosecond);

// One display refresh's preview: 297 evaluations.
void BM_PreviewRefresh(benchmark::State& state)
{
    const TTimeEntries sorted = Sorted(static_cast<int>(state.range(0)));
    TPreviewColumns columns{};
    for (auto _ : state) {
        CalcPreview(sorted, DayLength, columns);
        benchmark::DoNotOptimize(columns.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PreviewWidth);
}
BENCHMARK(BM_PreviewRefresh)->Arg(6)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A connected plug-in that takes the values and does nothing with them.
class NullOutput : public TChannelOutput {
public:
    bool Connected() override { return true; }
    bool Use16Bit() override { return use16bit; }
    void SendChannelValue(int32_t channel, int64_t value) override
    {
        benchmark::DoNotOptimize(channel);
        benchmark::DoNotOptimize(value);
    }
    bool use16bit = false;
};

// One 1 ms tick's core work: clock, evaluation, channel count and throttled output.
void BM_Tick(benchmark::State& state)
{
    const TTimeEntries entries = SpreadSchedule(static_cast<int>(state.range(0)));
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    TClock clock;
    clock.isrunning = true;
    TChannelValues channelvalue{};
    NullOutput output;
    output.use16bit = state.range(1) != 0;
    for (auto _ : state) {
        clock.Advance(1000);
        CalcDMXValues(sorted, clock.currenttime, channelvalue);
        clock.OutputStep(ChannelCount(entries), channelvalue, output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tick)
    ->ArgsProduct({{6, 100, 1000, 10000}, {0, 1}})
    ->ArgNames({"entries", "16bit"})
    ->Unit(benchmark::kNanosecond);

// 512 single-colour lamps, each dark at 00:00 and fading over the
// whole day to its own level, so that every channel changes between two slots.
TTimeEntries AllChannelsFading()
{
    TTimeEntries entries;
    for (int ch = 1; ch <= DMXChannels; ++ch) {
        TTimeEntry e;
        e.name = "Lampe";
        e.channel = {static_cast<uint16_t>(ch)};
        e.kind = TLampKind::Single;
        entries.push_back(e);
        const int level = 128 + ch % 128;
        e.color = MakeColor(level, level, level);
        e.starttime = 1;
        e.fadeintime = DayLength - 1;
        entries.push_back(e);
    }
    return entries;
}

// One output slot of a 512-channel schedule with every channel changed since the last one:
// the evaluation at the slot's tick and the sending of all 512 channels (1024 in 16-bit form).
void BM_SlotAll512Changed(benchmark::State& state)
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(AllChannelsFading(), sorted);
    TClock clock;
    clock.sendchanged = true;
    TChannelValues channelvalue{};
    NullOutput output;
    output.use16bit = state.range(0) != 0;
    // A slot's model time apart at x10000, far enough for each channel's sent value to move.
    uint32_t t = 0;
    for (auto _ : state) {
        t = t + 246670 > DayLength ? 0 : t + 246670;
        clock.sendcounter = clock.senddivider - 1;  // the next step is a slot
        clock.ForgetSent();                          // every channel counts as changed
        CalcDMXValues(sorted, t, channelvalue);
        clock.OutputChanged(DMXChannels, channelvalue, output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DMXChannels);
}
BENCHMARK(BM_SlotAll512Changed)->Arg(0)->Arg(1)->ArgName("16bit")->Unit(benchmark::kMicrosecond);

// One output slot with effects on all 512 channels: a storm over the sky (3 RGB lamps),
// fires, televisions, welding and tubes on single lamps, each effect on its own channels, at
// one slot's real time after the next. Arg: the effect kinds in use (0: all flicker kinds).
void BM_SlotAll512Flickering(benchmark::State& state)
{
    static constexpr TEffectKind Kinds[] = {TEffectKind::Television, TEffectKind::Fire, TEffectKind::Welding,
                                            TEffectKind::Storm, TEffectKind::Neon};
    TTimeEntries entries;
    for (int ch = 1; ch <= DMXChannels; ++ch) {
        TTimeEntry e;
        e.name = "Effekt";
        e.channel = {static_cast<uint16_t>(ch)};
        e.kind = TLampKind::Single;
        e.color = MakeColor(200, 160, 255);
        e.starttime = 0;
        const TEffectKind kind = state.range(0) == 0 ? Kinds[ch % 5] : static_cast<TEffectKind>(state.range(0));
        e.effect = {kind, static_cast<uint32_t>(ch), EffectInfo(kind).def};
        entries.push_back(e);
    }
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    TClock clock;
    clock.sendchanged = true;
    TChannelValues channelvalue{};
    NullOutput output;
    TEffectClock effectclock;
    uint32_t t = 0;
    for (auto _ : state) {
        t = t + 25000 > DayLength ? 0 : t + 25000;
        effectclock.realms += 25;
        clock.sendcounter = clock.senddivider - 1;
        clock.ForgetSent();
        CalcDMXValues(sorted, t, channelvalue, effectclock);
        clock.OutputChanged(DMXChannels, channelvalue, output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DMXChannels);
}
BENCHMARK(BM_SlotAll512Flickering)
    ->Arg(0)
    ->Arg(static_cast<int>(TEffectKind::Television))
    ->Arg(static_cast<int>(TEffectKind::Fire))
    ->Arg(static_cast<int>(TEffectKind::Welding))
    ->Arg(static_cast<int>(TEffectKind::Storm))
    ->Arg(static_cast<int>(TEffectKind::Neon))
    ->ArgName("kind")
    ->Unit(benchmark::kMicrosecond);

// The sending alone: 512 changed channels to a plug-in that takes them.
void BM_SendAll512Changed(benchmark::State& state)
{
    TClock clock;
    clock.sendchanged = true;
    TChannelValues channelvalue{};
    for (int ch = 1; ch <= DMXChannels; ++ch) channelvalue[static_cast<size_t>(ch)] = static_cast<float>(ch % 256);
    NullOutput output;
    output.use16bit = state.range(0) != 0;
    for (auto _ : state) {
        clock.sendcounter = clock.senddivider - 1;
        clock.ForgetSent();
        clock.OutputChanged(DMXChannels, channelvalue, output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DMXChannels);
}
BENCHMARK(BM_SendAll512Changed)->Arg(0)->Arg(1)->ArgName("16bit")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
