// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/statedocument.h"

#include "engine/player.h"
#include "engine/statusdisplay.h"
#include "support/functions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace lumivo {

// One group per distinct first lamp, in the order the entries first name it; entries whose first
// lamp has the same three channels share one group.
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
    // Eight bytes hold the '#', six hex digits and the terminator.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
    return text;
}

std::string StateTime(uint32_t ms)
{
    const uint32_t s = ms / 1000;
    char text[16];
    // Hours are not wrapped at a day: 3,723,000 ms gives 3723 s and "01:02:03", and 86,400,000 ms
    // gives "24:00:00".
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
    // An empty schedule gives -1 here and an empty entry name below.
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

std::string DayDocument(const TPlayer& player, int steps)
{
    using json = nlohmann::json;
    // At least one step: zero or a negative count becomes 1, which samples only 00:00.
    steps = std::max(steps, 1);
    json groups = json::array();
    for (const TLampGroup& group : LampGroups(player.Entries())) {
        json colors = json::array();
        for (int i = 0; i < steps; ++i) {
            // Sample i lies at i/steps of the day, multiplied in 64 bits so the product cannot
            // overflow; with 4 steps and a day of 86,400,000 ms the samples are 0, 21,600,000,
            // 43,200,000 and 64,800,000.
            const auto t = static_cast<uint32_t>(uint64_t(player.DayLength()) * static_cast<uint64_t>(i) /
                                                 static_cast<uint64_t>(steps));
            colors.push_back(HexColor(CalcGroupColor(player.SortedEntries(), t, group)));
        }
        groups.push_back({{"channels", {group[0], group[1], group[2]}}, {"colors", std::move(colors)}});
    }
    const json document = {{"steps", steps}, {"groups", std::move(groups)}};
    // Invalid UTF-8 in the output is replaced here as in StateDocument.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EntriesDocument(const TPlayer& player)
{
    using json = nlohmann::json;
    const TTimeEntries& entries = player.Entries();
    // Indices sorted by start, so "index" still names the entry's place in Entries() for commands
    // that take an index; the stable sort keeps list order among equal starts.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries[a].starttime < entries[b].starttime; });
    json list = json::array();
    for (size_t i : order) {
        const TTimeEntry& e = entries[i];
        list.push_back({{"index", i},
                        {"name", e.name},
                        {"start", StateTime(e.starttime)},
                        {"color", HexColor(e.color)},
                        {"channels", {e.channel[0], e.channel[1], e.channel[2]}}});
    }
    const json document = {{"entries", std::move(list)}};
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace lumivo
