// SPDX-License-Identifier: GPL-3.0-or-later
// Effects on lamp groups: each rule checked at chosen model and real times, the seed repeating
// a run, and switching and warming following the model clock while flicker follows real time.
#include "engine/effects.h"
#include "engine/sceneeval.h"
#include "schedule/effect.h"
#include "schedule/schedule.h"
#include "support/functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace lumivo {
namespace {

constexpr uint32_t Sec = 1000;
constexpr uint32_t Min = 60 * Sec;
constexpr uint32_t H = 60 * Min;

TTimeEntry Entry(uint32_t start, uint32_t fade, uint32_t color, std::vector<uint16_t> channels, TLampKind kind,
                 TEntryEffect effect = {})
{
    TTimeEntry e;
    e.name = "E";
    e.starttime = start;
    e.fadeintime = fade;
    e.color = color;
    e.channel = std::move(channels);
    e.kind = kind;
    e.effect = effect;
    return e;
}

std::vector<uint16_t> Range(uint16_t first, uint16_t last)
{
    std::vector<uint16_t> v;
    for (uint16_t c = first; c <= last; ++c) v.push_back(c);
    return v;
}

TChannelValues Eval(const TTimeEntries& entries, uint32_t t, uint64_t realms = 0, double rate = 1000.0)
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    TChannelValues v{};
    CalcDMXValues(sorted, t, v, TEffectClock{realms, rate});
    return v;
}

// ---- Häuser: switching in model time ------------------------------------------------------

// Twelve houses with one light each: on one by one from 19:30 over 30 minutes, off one by
// one from 23:00 over an hour. Nothing else on their channels.
TTimeEntries Houses(uint16_t dark = 0)
{
    return {Entry(19 * H + 30 * Min, 30 * Min, MakeColor(255, 200, 120), Range(10, 21), TLampKind::Single,
                  {TEffectKind::Houses, 1234, dark}),
            Entry(23 * H, H, 0, Range(10, 21), TLampKind::Single, {TEffectKind::Houses, 99, 0})};
}

int Lit(const TChannelValues& v)
{
    int n = 0;
    for (uint16_t ch = 10; ch <= 21; ++ch) n += v[ch] > 0.0f;
    return n;
}

TEST(HousesEffect, EachLampSwitchesOnceAtItsOwnMomentAndOffTheSameWay)
{
    const TTimeEntries houses = Houses();
    std::vector<uint32_t> on(22, 0), off(22, 0);
    int before = 0;
    // Every model second from 19:00 to 0:30: a lamp is either dark or at the colour's brightness.
    for (uint32_t t = 19 * H; t < 24 * H; t += Sec) {
        const TChannelValues v = Eval(houses, t);
        for (uint16_t ch = 10; ch <= 21; ++ch) {
            ASSERT_TRUE(v[ch] == 0.0f || v[ch] == 255.0f) << ch << " at " << t;
            if (v[ch] > 0 && on[ch] == 0) on[ch] = t;
            if (v[ch] == 0 && on[ch] != 0 && off[ch] == 0) off[ch] = t;
        }
        const int lit = Lit(v);
        if (t < 23 * H) {
            EXPECT_GE(lit, before) << "a house went dark while they switch on";
        } else {
            EXPECT_LE(lit, before) << "a house lit up while they switch off";
        }
        before = lit;
    }
    std::set<uint32_t> moments;
    for (uint16_t ch = 10; ch <= 21; ++ch) {
        EXPECT_GT(on[ch], 19 * H + 30 * Min) << ch;
        EXPECT_LE(on[ch], 20 * H) << ch;
        EXPECT_GT(off[ch], 23 * H) << ch;
        EXPECT_LE(off[ch], 24 * H) << ch;
        moments.insert(on[ch]);
    }
    EXPECT_GE(moments.size(), 10u) << "the houses switch one by one, not together";
    EXPECT_EQ(Lit(Eval(houses, 20 * H)), 12);
    EXPECT_EQ(Lit(Eval(houses, 19 * H + 30 * Min)), 0);
}

TEST(HousesEffect, SomeLampsStayDarkTheSameOnesAllEvening)
{
    TTimeEntries many = {Entry(19 * H, 10 * Min, MakeColor(255, 255, 255), Range(1, 400), TLampKind::Single,
                               {TEffectKind::Houses, 77, 30})};
    const TChannelValues a = Eval(many, 20 * H);
    int dark = 0;
    for (uint16_t ch = 1; ch <= 400; ++ch) dark += a[ch] == 0.0f;
    EXPECT_NEAR(dark, 120, 30) << "30 % of 400 lamps";
    // Later in the evening, and with the day wrapping into the next morning, the same lamps.
    for (uint32_t t : {23 * H, 3 * H}) {
        const TChannelValues b = Eval(many, t);
        for (uint16_t ch = 1; ch <= 400; ++ch) EXPECT_EQ(a[ch], b[ch]) << ch << " at " << t;
    }
}

// ---- Natriumdampf: warming in model time --------------------------------------------------

TEST(SodiumEffect, WarmsFromADimRedToTheColourOverTheFadeIn)
{
    const uint32_t orange = MakeColor(255, 140, 20);
    // Dark from midnight, so the evening does not wrap into the morning.
    const TTimeEntries rgb = {Entry(0, 0, 0, {4, 5, 6, 7}, TLampKind::Single),
                              Entry(20 * H, 10 * Min, orange, {4, 5, 6}, TLampKind::Rgb, {TEffectKind::Sodium, 1, 20}),
                              Entry(20 * H, 10 * Min, orange, {7}, TLampKind::Single, {TEffectKind::Sodium, 1, 20})};
    // The model: red from 20 % of the brightness (51), green and blue from 0, straight to the
    // colour over the fade-in; a single lamp from 51 to 255.
    const struct {
        uint32_t t;
        float r, g, b, single;
    } rows[] = {
        {20 * H - 1, 0, 0, 0, 0},
        {20 * H, 51, 0, 0, 51},
        {20 * H + 5 * Min, 153, 70, 10, 153},
        {20 * H + 10 * Min, 255, 140, 20, 255},
        {22 * H, 255, 140, 20, 255},
    };
    for (const auto& row : rows) {
        const TChannelValues v = Eval(rgb, row.t);
        EXPECT_NEAR(v[4], row.r, 0.01) << row.t;
        EXPECT_NEAR(v[5], row.g, 0.01) << row.t;
        EXPECT_NEAR(v[6], row.b, 0.01) << row.t;
        EXPECT_NEAR(v[7], row.single, 0.01) << row.t;
    }
    // Switched off with a black entry it fades as usual.
    TTimeEntries off = rgb;
    off.push_back(Entry(23 * H, 10 * Min, 0, {4, 5, 6}, TLampKind::Rgb, {TEffectKind::Sodium, 1, 20}));
    EXPECT_NEAR(Eval(off, 23 * H + 5 * Min)[4], 127.5f, 0.01);
}

// Glowing at full brightness, the blend of 255 and 255 must not come out a hair above 255.
TEST(SodiumEffect, StaysWithinTheChannelRangeThroughTheWholeFade)
{
    const TTimeEntries full = {Entry(20 * H, 2323671, MakeColor(255, 64, 64), {1, 2, 3}, TLampKind::Rgb,
                                     {TEffectKind::Sodium, 0, 100})};
    for (uint32_t t = 20 * H; t <= 20 * H + 2323671; t += 997) {
        const TChannelValues v = Eval(full, t);
        for (uint16_t ch = 1; ch <= 3; ++ch) {
            ASSERT_GE(v[ch], 0.0f) << t;
            ASSERT_LE(v[ch], 255.0f) << t;
        }
    }
}

// ---- Flicker in real time -----------------------------------------------------------------

// One lamp's channels over a stretch of real time, the model clock standing at t.
std::vector<TChannelValues> RealRun(const TTimeEntries& entries, uint32_t t, uint64_t from, uint64_t to, double rate = 1000.0)
{
    TTimeEntries sorted;
    UpdateSortedTimeEntries(entries, sorted);
    std::vector<TChannelValues> out;
    for (uint64_t r = from; r < to; ++r) {
        TChannelValues v{};
        CalcDMXValues(sorted, t, v, TEffectClock{r, rate});
        out.push_back(v);
    }
    return out;
}

// How often channel ch changes its value over a run.
int Changes(const std::vector<TChannelValues>& run, uint16_t ch)
{
    int n = 0;
    for (size_t i = 1; i < run.size(); ++i) n += run[i][ch] != run[i - 1][ch];
    return n;
}

const uint32_t Bluish = MakeColor(160, 180, 255);

TEST(FlickerEffects, EachRuleHoldsOverTenSecondsOfRealTime)
{
    struct Row {
        const char* name;
        TTimeEntry entry;
        std::function<void(const std::vector<TChannelValues>&)> check;
    };
    const Row rows[] = {
        {"Fernseher: a new picture's light every 120 ms, between 30 % and all of the colour, less red than blue",
         Entry(20 * H, 0, Bluish, {1, 2, 3}, TLampKind::Rgb, {TEffectKind::Television, 5, 70}),
         [](const std::vector<TChannelValues>& run) {
             EXPECT_NEAR(Changes(run, 3), 10000 / 120, 3);
             for (const TChannelValues& v : run) {
                 EXPECT_GE(v[3], 0.3f * 255 - 0.01f);
                 EXPECT_LE(v[3], 255.0f);
                 EXPECT_LE(v[1] / 160.0f, v[3] / 255.0f + 1e-4f);
             }
         }},
        {"Feuer: moves at least every 60 ms, between 40 % and all, redder when dimmer",
         Entry(20 * H, 0, MakeColor(255, 120, 30), {1, 2, 3}, TLampKind::Rgb, {TEffectKind::Fire, 6, 60}),
         [](const std::vector<TChannelValues>& run) {
             EXPECT_GT(Changes(run, 1), 10000 / 60);
             for (const TChannelValues& v : run) {
                 const float level = v[1] / 255.0f;
                 EXPECT_GE(level, 0.4f - 1e-4f);
                 EXPECT_LE(level, 1.0f);
                 EXPECT_NEAR(v[2], 120.0f * level * level, 0.01f);
             }
         }},
        {"Schweißen: only dark or the colour, one burst of at most 2.4 s in each 8 s",
         Entry(20 * H, 0, Bluish, {9}, TLampKind::Single, {TEffectKind::Welding, 7, 8}),
         [](const std::vector<TChannelValues>& run) {
             int bursts = 0;
             size_t last = 0;
             bool any = false;
             for (size_t i = 0; i < run.size(); ++i) {
                 ASSERT_TRUE(run[i][9] == 0.0f || run[i][9] == 255.0f);
                 if (run[i][9] == 0.0f) continue;
                 if (!any || i - last > 2400) ++bursts;
                 any = true;
                 last = i;
             }
             EXPECT_GE(bursts, 1);
             EXPECT_LE(bursts, 2);  // 10 s hold at most two pauses' bursts
         }},
        {"Gewitter: the sky's colour, and in each 3 s 1 to 3 strokes of 30-100 ms near white",
         Entry(20 * H, 0, MakeColor(20, 20, 60), {1, 2, 3}, TLampKind::Rgb, {TEffectKind::Storm, 8, 3}),
         [](const std::vector<TChannelValues>& run) {
             for (size_t cycle = 0; cycle + 3000 <= run.size(); cycle += 3000) {
                 int strokes = 0;
                 size_t length = 0;
                 for (size_t i = cycle; i < cycle + 3000; ++i) {
                     const bool flash = run[i][3] > 100.0f;
                     if (flash) {
                         EXPECT_GE(run[i][1], 0.7f * 255 - 0.01f);
                         ++length;
                     } else {
                         EXPECT_EQ(run[i][1], 20.0f);
                         EXPECT_EQ(run[i][3], 60.0f);
                     }
                     if (!flash && length > 0) {
                         EXPECT_GE(length, 30u);
                         EXPECT_LE(length, 100u);
                         ++strokes;
                         length = 0;
                     }
                 }
                 EXPECT_GE(strokes, 1) << cycle;
                 EXPECT_LE(strokes, 3) << cycle;
             }
         }},
        {"Strength 0: a television shows its colour steadily",
         Entry(20 * H, 0, Bluish, {1, 2, 3}, TLampKind::Rgb, {TEffectKind::Television, 5, 0}),
         [](const std::vector<TChannelValues>& run) {
             for (const TChannelValues& v : run) EXPECT_EQ(v[3], 255.0f);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(RealRun({row.entry}, 21 * H, 50000, 60000));
    }
}

TEST(FlickerEffects, NeonFlickersForAFewRealSecondsAfterSwitchingOnAtAnySpeed)
{
    const TTimeEntries tube = {
        Entry(20 * H, 0, MakeColor(230, 240, 255), {1, 2, 3}, TLampKind::Rgb, {TEffectKind::Neon, 3, 5})};
    for (double rate : {10.0, 1000.0, 10000.0}) {
        // The model time that passes in each real millisecond after 20:00, at this rate.
        std::vector<float> seen;
        for (uint32_t ms = 0; ms < 4000; ++ms)
            seen.push_back(Eval(tube, 20 * H + static_cast<uint32_t>(ms * rate), 123456, rate)[1]);
        int ons = 0;
        for (size_t i = 1; i < seen.size(); ++i) ons += seen[i] > 0 && seen[i - 1] == 0;
        EXPECT_EQ(ons, 5) << rate;
        EXPECT_EQ(seen.front(), 0.0f) << rate;
        // Off at most 200 ms and on at most 250 ms per flicker: steady after 2.25 s.
        for (size_t i = 2250; i < seen.size(); ++i) ASSERT_EQ(seen[i], 230.0f) << rate << " at " << i;
        if (rate == 10.0) continue;
        std::vector<float> slow;
        for (uint32_t ms = 0; ms < 4000; ++ms) slow.push_back(Eval(tube, 20 * H + ms * 10, 0, 10.0)[1]);
        EXPECT_EQ(seen, slow) << "the tube flickers the same in real time at x" << rate << " and x10";
    }
}

// ---- Seeds, speed and the day's wrap ------------------------------------------------------

// Every effect with its default setting on six RGB lamps of its own, in the choice's order:
// effect k (1 Häuser .. 7 Natriumdampf) on channels First(k) .. First(k) + 17, dark before 20:00.
constexpr uint16_t Width = 18;
constexpr uint16_t First(int k) { return static_cast<uint16_t>(1 + (k - 1) * Width); }

TTimeEntries EveryEffect(uint32_t seed)
{
    // Dark from midnight, so the evening does not wrap into the morning.
    TTimeEntries all = {Entry(0, 0, 0, Range(1, First(8)), TLampKind::Single)};
    int k = 1;
    for (const TEffectInfo& info : Effects()) {
        if (info.kind == TEffectKind::None) continue;
        all.push_back(Entry(20 * H, 30 * Min, MakeColor(200, 150, 255),
                            Range(First(k), static_cast<uint16_t>(First(k) + Width - 1)), TLampKind::Rgb,
                            {info.kind, seed, info.def}));
        ++k;
    }
    return all;
}

TEST(EffectSeeds, TheSameSeedGivesTheSameValuesAnotherSeedOthers)
{
    // Twenty real seconds while Häuser switch and the tube flickers, then twenty later on.
    for (uint32_t t : {20 * H + 10 * Min, 21 * H}) {
        const auto a = RealRun(EveryEffect(42), t, 0, 20000);
        const auto b = RealRun(EveryEffect(42), t, 0, 20000);
        const auto c = RealRun(EveryEffect(43), t, 0, 20000);
        EXPECT_EQ(a, b);
        for (int k = 2; k <= 6; ++k) {
            // Natriumdampf (7) has no chance in it; the tube is steady long after 20:00.
            if (t == 21 * H && k == 6) continue;
            bool differs = false;
            for (size_t i = 0; i < a.size() && !differs; ++i)
                for (uint16_t ch = First(k); ch < First(k) + Width; ++ch) differs |= a[i][ch] != c[i][ch];
            EXPECT_TRUE(differs) << "effect " << k << " at " << t;
        }
    }
    // Häuser switch in model time: another seed, other moments within the fade-in.
    std::vector<TChannelValues> a, b, c;
    for (uint32_t t = 20 * H; t <= 20 * H + 30 * Min; t += 10 * Sec) {
        a.push_back(Eval(EveryEffect(42), t));
        b.push_back(Eval(EveryEffect(42), t));
        c.push_back(Eval(EveryEffect(43), t));
    }
    EXPECT_EQ(a, b);
    bool differs = false;
    for (size_t i = 0; i < a.size(); ++i)
        for (uint16_t ch = First(1); ch < First(1) + Width; ++ch) differs |= a[i][ch] != c[i][ch];
    EXPECT_TRUE(differs);
}

TEST(EffectSeeds, SwitchingAndWarmingFollowTheModelClockFlickerFollowsRealTime)
{
    const TTimeEntries all = EveryEffect(5);
    // At one model time, switching and warming do not care about real time or speed.
    for (uint32_t t : {20 * H + 12 * Min, 20 * H + 25 * Min}) {
        const TChannelValues at = Eval(all, t, 0, 1000.0);
        for (uint64_t r : {1u, 5000u, 77777u})
            for (double rate : {10.0, 10000.0}) {
                const TChannelValues other = Eval(all, t, r, rate);
                for (int k : {1, 7})
                    for (uint16_t ch = First(k); ch < First(k) + Width; ++ch)
                        EXPECT_EQ(at[ch], other[ch]) << "effect " << k << ", channel " << ch;
            }
    }
    // At one real time after the fade, flicker does not care where the model clock stands
    // (the tube, which counts from its switch-on, has its own test).
    for (uint64_t r : {100u, 5000u, 77777u}) {
        const TChannelValues a = Eval(all, 21 * H, r);
        for (uint32_t later : {22 * H, 23 * H + 59 * Min})
            for (double rate : {10.0, 10000.0}) {
                const TChannelValues b = Eval(all, later, r, rate);
                for (uint16_t ch = First(2); ch < First(6); ++ch) EXPECT_EQ(a[ch], b[ch]) << ch;
            }
    }
    // And it moves with real time while the model clock stands.
    const auto run = RealRun(all, 21 * H, 0, 1000);
    for (int k : {2, 3}) EXPECT_GT(Changes(run, First(k)), 5) << k;
}

TEST(EffectSeeds, AnEveningEffectFlickersThroughTheNightUntilTheNextEntry)
{
    const TTimeEntries tv = {Entry(20 * H, 0, Bluish, {1, 2, 3}, TLampKind::Rgb, {TEffectKind::Television, 5, 70}),
                             Entry(23 * H + 30 * Min, 0, 0, {1, 2, 3}, TLampKind::Rgb)};
    EXPECT_GT(Changes(RealRun(tv, 22 * H, 0, 1000), 3), 5);
    const auto off = RealRun(tv, 23 * H + 31 * Min, 0, 1000);
    EXPECT_EQ(Changes(off, 3), 0);
    EXPECT_EQ(off[0][3], 0.0f);
    // Without the later entry the television is still on at three in the morning.
    EXPECT_GT(Changes(RealRun({tv[0]}, 3 * H, 0, 1000), 3), 5);
}

TEST(EffectSeeds, AScheduleWithoutEffectsEvaluatesAsBefore)
{
    TTimeEntries plain = CreateDefaultTimeEntries();
    for (uint32_t t = 0; t < 24 * H; t += 7 * Min) {
        const TChannelValues a = Eval(plain, t, 0);
        const TChannelValues b = Eval(plain, t, 987654, 10.0);
        EXPECT_EQ(a, b) << t;
    }
}

}  // namespace
}  // namespace lumivo
