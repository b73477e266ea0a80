// SPDX-License-Identifier: GPL-3.0-or-later
// What the two UDP outputs, Art-Net and sACN, share on the wire, as one table: olad's matching input
// receives the values, and the frame rate stays at most 44 a second with repeats while idle.
#include "support/capture.h"
#include "support/olad.h"
#include "support/wirefixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace lumivo::output::test {
namespace {

using namespace std::chrono_literals;

struct UdpOutput {
    const char* name;
    const char* pluginPath;
    const char* settingsName;
    // olad's side: its plug-in with settings, whether it needs the loopback shim, the device's name and
    // the universe its input port is patched to.
    const char* oladPlugin;
    std::map<std::string, std::string> oladSettings;
    bool loopbackShim;
    const char* oladDevice;
    int oladUniverse;
    // The capture: its filter, the display filter of data frames, tshark's extra arguments and a field
    // that must hold "0" for a frame to count (sACN's stream-terminated flag), if any.
    const char* captureFilter;
    const char* frameFilter;
    std::vector<std::string> decodeArgs;
    const char* dataOnlyField;
    // The keep-alive: idle time of the run, frames at least and the longest gap allowed meanwhile.
    std::chrono::seconds idle;
    int idleFramesAtLeast;
    double idleLongestGap;
};

const UdpOutput kOutputs[] = {
    {"ArtNet", LUMIVO_DMX_ARTNET_PLUGIN, "artnet", "artnet",
     {{"ip", "127.0.0.1"}, {"use_loopback", "true"}, {"net", "0"}, {"subnet", "0"}}, false, "ArtNet", 0,
     "udp port 6454", "artnet.output && !icmp", {}, nullptr, 5s, 2, 4.0},
    {"Sacn", LUMIVO_DMX_SACN_PLUGIN, "sacn", "e131", {{"ip", "127.0.0.1"}, {"input_ports", "1"}, {"output_ports", "1"}},
     true, "E1.31", 1, "udp port 5568", "acn.dmx.universe && !icmp",
     {"--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE", "-o", "acn.dmx_display_view:Decimal", "-o",
      "acn.dmx_display_zeros:TRUE"},
     "acn.dmx.option_s", 3s, 3, 1.0},
};

class UdpOutputWireTest : public PluginWireTest, public ::testing::WithParamInterface<UdpOutput> {
protected:
    UdpOutputWireTest() : PluginWireTest(GetParam().pluginPath, GetParam().settingsName) {}
};

TEST_P(UdpOutputWireTest, OladReceivesTheValues)
{
    const UdpOutput& output = GetParam();
    if (!Olad::CanRun())
        GTEST_SKIP() << "olad cannot run here: root of a user namespace without an olad user";
    Olad olad(output.oladPlugin, output.oladSettings);
    if (output.loopbackShim)
        olad.UseLoopbackShim(LUMIVO_OLAD_SHIM);
    ASSERT_TRUE(olad.Start(output.oladDevice)) << olad.Log();
    EXPECT_EQ(olad.Devices().size(), 1u) << "only olad's " << output.oladDevice << " plug-in may run";
    const std::optional<int> device = olad.DeviceId(output.oladDevice);
    ASSERT_TRUE(device);
    ASSERT_TRUE(olad.Patch(*device, 0, output.oladUniverse, true));

    PluginLibrary& plugin = Connect();
    plugin.Send(1, 11);
    plugin.Send(2, 22);
    plugin.Send(3, 33);
    EXPECT_TRUE(olad.WaitForDmx(output.oladUniverse, {11, 22, 33})) << olad.Log();
    plugin.Send(2, 199);
    EXPECT_TRUE(olad.WaitForDmx(output.oladUniverse, {11, 199, 33}));
    plugin.Send(3, 255);
    EXPECT_TRUE(olad.WaitForDmx(output.oladUniverse, {11, 199, 255}));
    plugin.Destroy();
    connected_ = false;
}

TEST_P(UdpOutputWireTest, RateStaysAtMost44AndFramesRepeatWhileIdle)
{
    const UdpOutput& output = GetParam();
    Capture capture(output.captureFilter);
    ASSERT_TRUE(capture.Capturing()) << "dumpcap (package tshark) must run on lo";
    PluginLibrary& plugin = Connect();
    std::this_thread::sleep_for(200ms);
    const RateRun run = RunRateLoads(plugin, output.idle);
    plugin.Destroy();
    connected_ = false;
    capture.Stop();

    std::vector<std::string> fields{"frame.time_epoch"};
    if (output.dataOnlyField)
        fields.push_back(output.dataOnlyField);
    std::vector<double> times;
    for (const auto& row : capture.Decode(output.frameFilter, fields, output.decodeArgs))
        if (!output.dataOnlyField || row.at(output.dataOnlyField) == "0")
            times.push_back(std::stod(row.at("frame.time_epoch")));
    const LoadRates rates = MeasureRates(output.name, times, run);

    EXPECT_LE(rates.steady.frames, 44 * rates.steady.seconds + 2);
    EXPECT_GE(rates.steady.frames, run.hostChanges / 2);  // changes go out, a few may merge
    EXPECT_LE(rates.burst.frames, 44 * rates.burst.seconds + 2);
    EXPECT_GE(rates.burst.perSecond, 20);
    EXPECT_GE(rates.idle.frames, output.idleFramesAtLeast);
    EXPECT_LE(rates.idle.longestGap, output.idleLongestGap);
}

INSTANTIATE_TEST_SUITE_P(Outputs, UdpOutputWireTest, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivo::output::test
