// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the tests that drive a built plug-in against a real peer.
#pragma once

#include "pluginlibrary.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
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
// rotating over channels 3, 2, 1. Returns how many changes it sent.
inline int SendLikeTheHost(PluginLibrary& plugin, double seconds)
{
    const auto period = std::chrono::microseconds(24'666);
    auto next = std::chrono::steady_clock::now();
    const auto end = next + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds));
    int step = 0;
    while (next < end) {
        const int channel = 3 - step % 3;
        plugin.Send(channel, (step * 7) % 256);
        ++step;
        next += period;
        std::this_thread::sleep_until(next);
    }
    return step;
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

// The three loads of a rate test, stamped on the wall clock as the capture stamps the frames.
struct RateRun {
    double steadyFrom = 0;
    double burstFrom = 0;
    double idleFrom = 0;
    double idleTo = 0;
    int hostChanges = 0;  // sent during the steady load
};

// The host's steady output for 3 s, a burst for 2 s, then nothing for idle.
inline RateRun RunRateLoads(PluginLibrary& plugin, std::chrono::seconds idle)
{
    RateRun run;
    run.steadyFrom = WallSeconds();
    run.hostChanges = SendLikeTheHost(plugin, 3.0);
    run.burstFrom = WallSeconds();
    SendBurst(plugin, 2.0);
    run.idleFrom = WallSeconds();
    std::this_thread::sleep_for(idle);
    run.idleTo = WallSeconds();
    return run;
}

struct LoadRates {
    RateFigures steady;
    RateFigures burst;
    RateFigures idle;
};

// The figures of each load from the frames' capture times, printed as "[rate]" lines. Idle starts 0.1 s
// late, so that a frame still due from the burst does not count as idle.
inline LoadRates MeasureRates(const char* plugin, const std::vector<double>& frameTimes, const RateRun& run)
{
    const LoadRates loads{Rate(frameTimes, run.steadyFrom, run.burstFrom),
                          Rate(frameTimes, run.burstFrom, run.idleFrom),
                          Rate(frameTimes, run.idleFrom + 0.1, run.idleTo)};
    Report(plugin, "steady (host, ~40 changes/s)", loads.steady);
    Report(plugin, "burst (1000 changes/s)", loads.burst);
    Report(plugin, "idle", loads.idle);
    return loads;
}

}  // namespace lumivo::output::test
