// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's effect fields: the choice, its setting's range and the save that checks them.
#include "schedule/effect.h"

#include "schedule/channelfields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace lumivo {
namespace {

// Walks the effect table in the order of its choices. Every kind except None has a file name that
// leads back to it, no two kinds share a file name, each range holds its default, and looking a
// kind up returns its own entry. A display name such as "Fernseher" is not accepted as a file
// name. MakeEffect keeps the seed for a real kind, but gives None the empty default and drops the
// seed.
TEST(Effects, EightKindsInTheChoicesOrderWithTheirGermanNames)
{
    std::vector<std::string> names;
    std::set<std::string> filenames;
    for (const TEffectInfo& info : Effects()) {
        names.emplace_back(info.name);
        if (info.kind != TEffectKind::None) {
            filenames.insert(info.filename);
            EXPECT_EQ(EffectFromFileName(info.filename), info.kind);
            EXPECT_LE(info.lo, info.def);
            EXPECT_LE(info.def, info.hi);
        }
        EXPECT_EQ(EffectInfo(info.kind).kind, info.kind);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Keiner", "Häuser", "Fernseher", "Feuer", "Schweißen", "Gewitter",
                                               "Neonröhre", "Natriumdampf"}));
    EXPECT_EQ(filenames.size(), 7u);
    EXPECT_FALSE(EffectFromFileName(""));
    EXPECT_FALSE(EffectFromFileName("Fernseher"));
    EXPECT_EQ(MakeEffect(TEffectKind::Storm, 9), (TEntryEffect{TEffectKind::Storm, 9, 10}));
    EXPECT_EQ(MakeEffect(TEffectKind::None, 9), TEntryEffect{});
}

// The effect is prefilled with Fire, so each accepted row shows it being overwritten. For None the
// setting text is ignored, even "abc", and the result is the empty effect. Each error names the
// effect and its setting, in the wording of the other fields. The largest 32-bit seed is kept
// unchanged.
TEST(Effects, FieldsAreCheckedLikeTheOtherFields)
{
    // Plain pointers, no std::string: GCC 12 at -O3 reports a false maybe-uninitialized for strings in rows.
    const struct {
        TEffectKind kind;
        uint32_t seed;
        const char* param;
        std::string_view error;  // empty: accepted
        TEntryEffect effect;
    } rows[] = {
        {TEffectKind::None, 5, "abc", "", {}},
        {TEffectKind::Houses, 5, "0", "", {TEffectKind::Houses, 5, 0}},
        {TEffectKind::Houses, 5, "100", "", {TEffectKind::Houses, 5, 100}},
        {TEffectKind::Houses, 5, "101", "Effekt „Häuser“, Dunkel bleiben (%): Der Wert muss zwischen 0 und 100 liegen.",
         {}},
        {TEffectKind::Welding, 5, "0", "Effekt „Schweißen“, Pause (s): Der Wert muss zwischen 1 und 600 liegen.", {}},
        {TEffectKind::Storm, 4294967295u, " 600", "", {TEffectKind::Storm, 4294967295u, 600}},
        {TEffectKind::Neon, 5, "  ", "Effekt „Neonröhre“, Flackern (mal): Bitte einen Wert eingeben.", {}},
        {TEffectKind::Fire, 5, "viel", "Effekt „Feuer“, Stärke (%): 'viel' ist kein gültiger Integerwert", {}},
        {TEffectKind::Sodium, 5, "-1", "Effekt „Natriumdampf“, Glimmen (%): Der Wert muss zwischen 0 und 100 liegen.",
         {}},
    };
    for (const auto& row : rows) {
        TEntryEffect effect{TEffectKind::Fire, 1, 1};
        const auto error = CheckEffectFields(TEffectFields{row.kind, row.seed, row.param}, effect);
        // value_or("") turns an accepted check into the empty string that the rows use for no
        // error.
        EXPECT_EQ(error.value_or(""), row.error) << row.param;
        if (row.error.empty()) {
            EXPECT_EQ(effect, row.effect);
            EXPECT_EQ(EffectToFields(effect).kind, row.effect.kind);
            EXPECT_FALSE(EffectProblem(effect));
        }
    }
}

// Storm with setting 0 is out of range, and the throw comes before anything is stored, so the name
// stays "Alt" as well as the effect. Leaving out the effect fields keeps the old effect, and empty
// effect fields clear it to none.
TEST(Effects, ASaveWithABadSettingLeavesTheEntryAsItWas)
{
    TTimeEntries entries(1);
    entries[0].name = "Alt";
    entries[0].effect = {TEffectKind::Fire, 3, 50};
    // The name, time and channel fields are valid, so in the first save only the effect can fail.
    const TEntryFields fields{"Neu", "20", "0", "0", "30", 0xFFFFFF};
    const TChannelFields channels{"1-3", TLampKind::Rgb};

    EXPECT_THROW(SaveTimeEntryWithChannels(entries, 0, fields, channels, TEffectFields{TEffectKind::Storm, 4, "0"}),
                 EEffectFieldError);
    EXPECT_EQ(entries[0].name, "Alt");
    EXPECT_EQ(entries[0].effect, (TEntryEffect{TEffectKind::Fire, 3, 50}));

    // Without effect fields the entry keeps its effect; with them it takes the new one.
    SaveTimeEntryWithChannels(entries, 0, fields, channels);
    EXPECT_EQ(entries[0].name, "Neu");
    EXPECT_EQ(entries[0].effect, (TEntryEffect{TEffectKind::Fire, 3, 50}));
    SaveTimeEntryWithChannels(entries, 0, fields, channels, TEffectFields{TEffectKind::Storm, 4, "12"});
    EXPECT_EQ(entries[0].effect, (TEntryEffect{TEffectKind::Storm, 4, 12}));
    SaveTimeEntryWithChannels(entries, 0, fields, channels, TEffectFields{});
    EXPECT_EQ(entries[0].effect, TEntryEffect{});
}

}  // namespace
}  // namespace lumivo
