// Shared set-up of the tests that drive a built plug-in against a real peer.
#pragma once

#include "pluginlibrary.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumivo::output::test {

// A config folder of the test's own (XDG_CONFIG_HOME), so no user's settings leak in, and the plug-in.
class PluginWireTest : public ::testing::Test {
protected:
    explicit PluginWireTest(std::string pluginPath, std::string settingsName)
        : pluginPath_(std::move(pluginPath)), settingsName_(std::move(settingsName))
    {
    }

    std::filesystem::path SettingsFile() const { return configHome_.path() / "lumivo" / (settingsName_ + ".conf"); }
    void WriteSettings(const std::string& text) { WriteFile(SettingsFile(), text); }

    PluginLibrary& Load()
    {
        plugin_ = std::make_unique<PluginLibrary>(pluginPath_);
        return *plugin_;
    }

    // Loads, creates and starts the plug-in as the host does on "Verbinden".
    PluginLibrary& Connect()
    {
        PluginLibrary& plugin = Load();
        connected_ = true;
        EXPECT_TRUE(plugin.Loaded()) << plugin.Error();
        EXPECT_TRUE(plugin.HasAllEntryPoints());
        plugin.Create();
        plugin.Start();
        return plugin;
    }

    // A test that stopped half-way still disconnects, so the next one finds the plug-in idle.
    void TearDown() override
    {
        if (plugin_ && connected_)
            plugin_->Destroy();
    }

    TempDir configHome_{"lumivo-config"};
    ScopedEnv xdg_{"XDG_CONFIG_HOME", configHome_.path().string()};
    std::string pluginPath_;
    std::string settingsName_;
    std::unique_ptr<PluginLibrary> plugin_;
    bool connected_ = false;
};

// Frames a second on the wire and the longest pause, from capture timestamps.
struct RateFigures {
    int frames = 0;
    double seconds = 0;
    double perSecond = 0;
    double longestGap = 0;
};

inline RateFigures Rate(const std::vector<double>& times, double from, double to)
{
    RateFigures figures;
    figures.seconds = to - from;
    double previous = from;
    for (double t : times) {
        if (t < from || t > to)
            continue;
        ++figures.frames;
        figures.longestGap = std::max(figures.longestGap, t - previous);
        previous = t;
    }
    figures.longestGap = std::max(figures.longestGap, to - previous);
    figures.perSecond = figures.seconds > 0 ? figures.frames / figures.seconds : 0;
    return figures;
}

inline void Report(const char* plugin, const char* load, const RateFigures& figures)
{
    std::printf("[rate] %s, %s: %d frames in %.2f s = %.1f frames/s, longest pause %.3f s\n", plugin, load,
                figures.frames, figures.seconds, figures.perSecond, figures.longestGap);
    std::fflush(stdout);
}

// Sends what the host's throttled output looks like: a new value about every 24.7 ms (about 40 a second),
// rotating over channels 3, 2, 1.
inline void SendLikeTheHost(PluginLibrary& plugin, double seconds, int& step)
{
    const auto period = std::chrono::microseconds(24'666);
    auto next = std::chrono::steady_clock::now();
    const auto end = next + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds));
    while (next < end) {
        const int channel = 3 - step % 3;
        plugin.Send(channel, (step * 7) % 256);
        ++step;
        next += period;
        std::this_thread::sleep_until(next);
    }
}

// A change every millisecond: far more than 44 a second.
inline void SendBurst(PluginLibrary& plugin, double seconds)
{
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    int value = 0;
    while (std::chrono::steady_clock::now() < end) {
        plugin.Send(1, value);
        value = (value + 1) % 256;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace lumivo::output::test
