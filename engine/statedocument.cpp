// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/statedocument.h"

#include "engine/player.h"
#include "engine/statusdisplay.h"
#include "support/functions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace lumivo {

std::vector<TLampGroup> LampGroups(const TTimeEntries& entries)
{
    std::vector<TLampGroup> groups;
    for (const TTimeEntry& e : entries) {
        const TLampGroup group = FirstLamp(e);
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    }
    return groups;
}

std::string HexColor(uint32_t color)
{
    uint8_t r = 0, g = 0, b = 0;
    SplitColor(color, r, g, b);
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
    return text;
}

std::string StateTime(uint32_t ms)
{
    const uint32_t s = ms / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::string StateDocument(const TPlayer& player)
{
    using json = nlohmann::json;
    json groups = json::array();
    for (const TLampGroup& group : LampGroups(player.Entries()))
        groups.push_back({{"channels", {group[0], group[1], group[2]}},
                          {"color", HexColor(SwatchColor(player.ChannelValues(), group))}});
    const int current = player.CurrentEntry();
    const std::string connected = player.ConnectedName();
    const auto& status = player.OutputStatus();
    const json document = {
        {"time", StateTime(player.Time())},
        {"speed", player.Speed()},
        {"running", player.Running()},
        {"entry", current >= 0 ? player.Entries()[static_cast<size_t>(current)].name : std::string()},
        {"groups", std::move(groups)},
        {"output",
         {{"plugin", player.DocumentPlugin()},
          {"connected", !connected.empty()},
          {"status", status ? status->text : std::string()}}},
    };
    // A name cut inside a character must not make the whole document unreadable.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace lumivo
