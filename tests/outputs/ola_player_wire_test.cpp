// SPDX-License-Identifier: GPL-3.0-or-later
// The player with a 40-channel schedule (three RGB groups and 31 single lamps) through the OLA
// plug-in into a real olad: at several moments of the fades the whole universe olad holds is
// what the player evaluated, so every channel arrives, not only a few of them in turn.
#include "engine/player.h"
#include "tests/engine/fortychannels.h"
#include "support/functions.h"
#include "support/numbers.h"
#include "support/olad.h"
#include "support/wirefixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivo::output::test {
namespace {

// The loaded plug-in as the player's output.
class LibraryBinding : public TOutputBinding {
public:
    explicit LibraryBinding(PluginLibrary& plugin) : plugin_(plugin) {}
    bool Loaded() const override { return true; }
    void SendChannelValue(int32_t channel, int64_t value) override
    {
        plugin_.Send(channel, value);
        ++sent;
    }
    std::vector<std::string> Names() const override { return {"OLA"}; }
    std::string ConnectedName() const override { return "OLA"; }
    void ConnectAt(int) override {}
    void Disconnect() override {}
    void Release() override {}
    std::optional<TOutputStatus> Status() override { return std::nullopt; }
    int sent = 0;

private:
    PluginLibrary& plugin_;
};

class OlaPlayerWireTest : public PluginWireTest {
protected:
    OlaPlayerWireTest() : PluginWireTest(LUMIVO_DMX_OLA_PLUGIN, "ola") {}

    void SetUp() override
    {
        if (!Olad::CanRun())
            GTEST_SKIP() << "olad cannot run here: root of a user namespace without an olad user";
    }

    Olad olad_{"dummy", {}};
};

TEST_F(OlaPlayerWireTest, FortyChannelsOfAScheduleAllReachTheUniverse)
{
    ASSERT_TRUE(olad_.Start("Dummy")) << olad_.Log();
    const std::optional<int> device = olad_.DeviceId("Dummy");
    ASSERT_TRUE(device && olad_.Patch(*device, 0, 1, false)) << olad_.Log();
    PluginLibrary& plugin = Connect();
    LibraryBinding binding(plugin);
    TPlayer player;
    player.SetOutput(&binding);
    player.SetEntries(FortyChannels());
    player.Start();
    // Three moments of the 30-minute fades at x1000: after 0.5, 1.0 and 1.5 s of ticks.
    for (int moment = 1; moment <= 3; ++moment) {
        const int before = binding.sent;
        std::vector<int> expected;  // the channel values of the last slot
        for (int tick = 0; tick < 500; ++tick) {
            const int sent = binding.sent;
            player.Tick();
            if (binding.sent == sent) continue;
            EXPECT_EQ(binding.sent - sent, 40) << "every channel changed since the slot before";
            expected.clear();
            for (int ch = 1; ch <= 40; ++ch)
                expected.push_back(static_cast<int>(RoundEven(player.ChannelValues()[static_cast<size_t>(ch)])));
        }
        // 500 ticks of three channel steps: 20 slots of 74 steps.
        EXPECT_GE(binding.sent - before, 20 * 40) << "moment " << moment;
        ASSERT_EQ(expected.size(), 40u);
        EXPECT_GT(expected[0], 0) << "the fades have begun";
        EXPECT_TRUE(olad_.WaitForDmx(1, expected)) << "moment " << moment << "\n" << olad_.Log();
    }
    player.SetOutput(nullptr);
}

}  // namespace
}  // namespace lumivo::output::test
