// SPDX-License-Identifier: GPL-3.0-or-later
// A 40-channel schedule played by the player through the real plug-in host into the
// recording test plug-in: at every output slot each channel arrives, in channel order.
#include "plugins/pluginoutput.h"
#include "tests/engine/fortychannels.h"
#include "support/functions.h"
#include "support/numbers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace lumivo {
namespace {

namespace fs = std::filesystem;

struct Sent {
    int channel;
    long long value;
};

// The channel values the recording plug-in was sent, in order.
std::vector<Sent> Record(const std::string& path)
{
    std::vector<Sent> sent;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        int message = 0, channel = 0;
        long long value = 0;
        unsigned vt = 0;
        if (std::sscanf(line.c_str(), "DLLSendMessage %d vt=%u ch=%d", &message, &vt, &channel) != 3) continue;
        const size_t v = line.find(" v=");
        if (v == std::string::npos) {
            ADD_FAILURE() << line;
            continue;
        }
        value = std::stoll(line.substr(v + 3));
        sent.push_back({channel, value});
    }
    return sent;
}

TEST(ChangedOutputAtPlugin, FortyChannelsArriveAtEverySlotInChannelOrder)
{
    char pattern[] = "/tmp/lumivo-changed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = pattern;
    const std::string folder = PluginsFolder(work);
    fs::create_directory(folder);
    fs::copy_file(std::string(LUMIVO_TESTPLUGIN_DIR) + "/lumivo_test_recording.so", folder + "recording.so");
    const std::string record = work + "/record.txt";
    setenv("LUMIVO_RECORD_FILE", record.c_str(), 1);
    {
        TPlayerRig rig;
        rig.output.Scan({folder});
        rig.player.SetEntries(FortyChannels());
        rig.player.ConnectAt(0);
        ASSERT_FALSE(rig.player.ConnectedName().empty());
        fs::remove(record);
        rig.player.Start();
        // The values of each slot's tick, and how many values had arrived before it.
        std::map<int, std::pair<size_t, TChannelValues>> slots;
        size_t before = 0;
        for (int tick = 1; tick <= 600; ++tick) {
            rig.player.Tick();
            const size_t now = Record(record).size();
            if (now != before) slots[tick] = {before, rig.player.ChannelValues()};
            before = now;
        }
        const std::vector<Sent> sent = Record(record);
        // Slots at channel steps 75, 149, ... with three steps per tick.
        ASSERT_EQ(slots.size(), static_cast<size_t>((600 * 3 - 75) / 74 + 1));
        ASSERT_EQ(sent.size(), 40 * slots.size());
        int previous = 0;
        for (const auto& [tick, slot] : slots) {
            if (previous != 0) {
                EXPECT_TRUE(tick - previous == 24 || tick - previous == 25) << tick;
            }
            previous = tick;
            for (int ch = 1; ch <= 40; ++ch) {
                const Sent& s = sent[slot.first + static_cast<size_t>(ch - 1)];
                EXPECT_EQ(s.channel, ch) << "tick " << tick;
                EXPECT_EQ(s.value, RoundEven(slot.second[static_cast<size_t>(ch)])) << "tick " << tick << " ch " << ch;
            }
        }
        EXPECT_NE(sent.front().value, sent[sent.size() - 40].value);
    }
    unsetenv("LUMIVO_RECORD_FILE");
    fs::remove_all(work);
}

}  // namespace
}  // namespace lumivo
