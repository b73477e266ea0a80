// SPDX-License-Identifier: GPL-3.0-or-later
// The effects an entry may carry: their German names, their one setting and its range, and
// the names the schedule file uses.
#pragma once

#include "schedule/timeentry.h"
#include "support/exceptions.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace lumivo {

struct TEffectInfo {
    TEffectKind kind;
    const char* name;      // as the editor's "Effekt:" choice shows it
    const char* filename;  // the file's "kind"
    // The setting: its label in the editor, its key in the file, its range and default.
    // paramlabel is empty for None.
    const char* paramlabel;
    const char* paramkey;
    uint16_t lo;
    uint16_t hi;
    uint16_t def;
    // Whether the effect flickers in real time (the same at every speed) rather than following
    // the model clock.
    bool realtime;
};

// Every kind in the order of the editor's choice, None first.
const std::array<TEffectInfo, 8>& Effects();
const TEffectInfo& EffectInfo(TEffectKind kind);

// The kind the file calls name, or none.
std::optional<TEffectKind> EffectFromFileName(const std::string& name);

// A new effect of kind with its default setting and seed.
TEntryEffect MakeEffect(TEffectKind kind, uint32_t seed);

// What is wrong with effect in German (a setting outside its range), or nothing.
std::optional<std::string> EffectProblem(const TEntryEffect& effect);

// What the editor's effect fields hold.
struct TEffectFields {
    TEffectKind kind = TEffectKind::None;
    uint32_t seed = 0;
    std::string param;  // the setting as typed

    bool operator==(const TEffectFields&) const = default;
};

TEffectFields EffectToFields(const TEntryEffect& effect);

// Reads the fields, or gives the German fault for the error box.
std::optional<std::string> CheckEffectFields(const TEffectFields& fields, TEntryEffect& effect);

// A save refused because of the effect's setting.
class EEffectFieldError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace lumivo
