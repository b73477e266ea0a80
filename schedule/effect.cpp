// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/effect.h"

#include "support/strtoint.h"

namespace lumivo {

namespace {

// Rows must stay in the order of TEffectKind, which the static_assert below checks. Columns: kind,
// editor name, file name, setting label, setting key, lo, hi, default, realtime. None has empty
// texts and range 0..0.
constexpr std::array<TEffectInfo, 8> EffectTable = {{
    {TEffectKind::None, "Keiner", "", "", "", 0, 0, 0, false},
    {TEffectKind::Houses, "Häuser", "haeuser", "Dunkel bleiben (%)", "dark", 0, 100, 0, false},
    {TEffectKind::Television, "Fernseher", "fernseher", "Stärke (%)", "strength", 0, 100, 70, true},
    {TEffectKind::Fire, "Feuer", "feuer", "Stärke (%)", "strength", 0, 100, 60, true},
    {TEffectKind::Welding, "Schweißen", "schweissen", "Pause (s)", "pause", 1, 600, 8, true},
    {TEffectKind::Storm, "Gewitter", "gewitter", "Abstand (s)", "interval", 1, 600, 10, true},
    {TEffectKind::Neon, "Neonröhre", "neonroehre", "Flackern (mal)", "flickers", 0, 20, 4, true},
    {TEffectKind::Sodium, "Natriumdampf", "natriumdampf", "Glimmen (%)", "glow", 0, 100, 20, false},
}};

}  // namespace

// Returns the table itself, in kind order, so an index into it is the kind's value.
const std::array<TEffectInfo, 8>& Effects() { return EffectTable; }

// The table is in the order of the kinds, so a kind is its own index.
static_assert([] {
    for (size_t i = 0; i < EffectTable.size(); ++i)
        if (static_cast<size_t>(EffectTable[i].kind) != i) return false;
    return true;
}());

const TEffectInfo& EffectInfo(TEffectKind kind)
{
    const auto index = static_cast<size_t>(kind);
    // A kind value beyond the table falls back to the None row instead of indexing out of range.
    return index < EffectTable.size() ? EffectTable[index] : EffectTable[0];
}

std::optional<TEffectKind> EffectFromFileName(const std::string& name)
{
    for (const TEffectInfo& info : EffectTable)
        if (info.kind != TEffectKind::None && name == info.filename) return info.kind;
    return std::nullopt;
}

TEntryEffect MakeEffect(TEffectKind kind, uint32_t seed)
{
    // None gets a default-constructed effect, and seed is ignored for it.
    if (kind == TEffectKind::None) return {};
    // Example: Television gets its default setting 70, and Welding gets 8.
    return {kind, seed, EffectInfo(kind).def};
}

std::optional<std::string> EffectProblem(const TEntryEffect& effect)
{
    const TEffectInfo& info = EffectInfo(effect.kind);
    if (effect.kind == TEffectKind::None) return std::nullopt;
    // Example: Welding with param 0 is reported, because its range is 1..600.
    if (effect.param < info.lo || effect.param > info.hi)
        return std::string(info.name) + ", " + info.paramlabel + ": " + std::to_string(effect.param) +
               " liegt nicht zwischen " + std::to_string(info.lo) + " und " + std::to_string(info.hi) + ".";
    return std::nullopt;
}

TEffectFields EffectToFields(const TEntryEffect& effect)
{
    // None gives default fields with an empty setting text.
    if (effect.kind == TEffectKind::None) return {};
    return {effect.kind, effect.seed, std::to_string(effect.param)};
}

std::optional<std::string> CheckEffectFields(const TEffectFields& fields, TEntryEffect& effect)
{
    // Choosing None clears the effect and always succeeds.
    if (fields.kind == TEffectKind::None) {
        effect = {};
        return std::nullopt;
    }
    const TEffectInfo& info = EffectInfo(fields.kind);
    const std::string label = std::string("Effekt „") + info.name + "“, " + info.paramlabel;
    int32_t value = 0;
    // A setting that is empty or only spaces gets its own message before conversion.
    if (fields.param.find_first_not_of(' ') == std::string::npos) return label + ": Bitte einen Wert eingeben.";
    try {
        // StrToInt throws EConvertError for text that is no integer; its message follows the
        // label.
        value = StrToInt(fields.param);
    } catch (const EConvertError& e) {
        return label + ": " + e.what();
    }
    // The range is checked while the value is still an int32_t, so "70000" or "-1" is refused
    // rather than cut to uint16_t. Example: Storm "700" is refused against 1..600.
    if (value < info.lo || value > info.hi)
        return label + ": Der Wert muss zwischen " + std::to_string(info.lo) + " und " + std::to_string(info.hi) +
               " liegen.";
    // effect is written only here, after every check has passed.
    effect = {fields.kind, fields.seed, static_cast<uint16_t>(value)};
    return std::nullopt;
}

}  // namespace lumivo
