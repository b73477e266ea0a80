// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in host as the player's output, and the rig every front end starts from: one
// host, its adapter and the player bound to it.
#pragma once

#include "engine/player.h"
#include "plugins/pluginhost.h"

#include <functional>
#include <string>
#include <vector>

namespace lumivo {

class TPluginOutput : public TOutputBinding {
public:
    explicit TPluginOutput(TPluginHost& host) : host_(host) {}

    // Lists the plug-ins of folders (TPluginHost::Scan) and keeps their names.
    const std::vector<std::string>& Scan(const std::vector<std::string>& folders);

    bool Loaded() const override { return host_.Loaded(); }
    void SendChannelValue(int32_t channel, int64_t value) override { host_.SendChannelValue(channel, value); }
    std::vector<std::string> Names() const override { return names_; }
    std::string ConnectedName() const override;
    // An empty list throws "Keine Ausgabe-Plugins gefunden …" naming the folders searched.
    void ConnectAt(int index) override;
    void Disconnect() override { host_.Disconnect(); }
    void Release() override { host_.Release(); }
    std::optional<TOutputStatus> Status() override;

    // The folders of the last Scan.
    const std::vector<std::string>& Folders() const { return folders_; }
    TPluginHost& Host() { return host_; }
    // Where the adapter reports what it loads or refuses (the front end's log).
    std::function<void(const std::string&)> log;

private:
    TPluginHost& host_;
    std::vector<std::string> names_;
    std::vector<std::string> folders_;
    std::string connected_;  // the listed name of what was connected
};

struct TPlayerRig {
    TPlayerRig() { player.SetOutput(&output); }
    ~TPlayerRig()
    {
        player.SetOutput(nullptr);
        host.Release();
    }
    TPlayerRig(const TPlayerRig&) = delete;
    TPlayerRig& operator=(const TPlayerRig&) = delete;

    TPluginHost host;
    TPluginOutput output{host};
    TPlayer player;
};

}  // namespace lumivo
