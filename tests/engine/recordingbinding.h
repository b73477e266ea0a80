// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the plug-in host: records what the player's tick sends and which
// commands reach it, with a plug-in list and a status to report.
#pragma once

#include "engine/player.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumivo {

using Message = std::pair<int32_t, int64_t>;  // DMX channel, value
using Messages = std::vector<Message>;

class RecordingBinding : public TOutputBinding {
public:
    bool loaded = true;           // a library is loaded
    int tick = 0;                 // set by the caller before each tick
    Messages sent;
    std::vector<int> ticks;       // the tick of each message
    std::vector<std::string> names = {"Eins", "Zwei"};
    std::string connected;        // what ConnectedName reports
    std::vector<std::string> calls;  // "connect 1", "disconnect", "release"
    bool failstart = false;       // ConnectAt loads but does not start
    std::optional<TOutputStatus> status;
    int statuscalls = 0;
    int throwafter = -1;          // SendChannelValue throws once this many messages were sent

    bool Loaded() const override { return loaded; }
    void SendChannelValue(int32_t channel, int64_t value) override
    {
        if (throwafter >= 0 && static_cast<int>(sent.size()) >= throwafter) throw std::runtime_error("Sendefehler");
        sent.emplace_back(channel, value);
        ticks.push_back(tick);
    }
    std::vector<std::string> Names() const override { return names; }
    std::string ConnectedName() const override { return connected; }
    void ConnectAt(int index) override
    {
        calls.push_back("connect " + std::to_string(index));
        loaded = true;
        connected = failstart ? std::string() : names.at(static_cast<size_t>(index));
    }
    void Disconnect() override
    {
        calls.push_back("disconnect");
        loaded = false;
        connected.clear();
    }
    void Release() override
    {
        calls.push_back("release");
        loaded = false;
        connected.clear();
    }
    std::optional<TOutputStatus> Status() override
    {
        ++statuscalls;
        return status;
    }
};

}  // namespace lumivo
