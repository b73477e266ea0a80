// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/patch.h"
#include "outputs/common/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace lumivo::output {

// Lives in the namespace of LampPatch so gtest finds it by argument-dependent lookup when printing
// a mismatch in EXPECT_EQ.
void PrintTo(const LampPatch& patch, std::ostream* out)
{
    *out << "start " << patch.start << ", " << patch.width << " channels x " << patch.count;
}

namespace {

// Puts the values into channels from index 0 and sets used to their count: Program({7, 8, 9})
// fills data[0..2] with used 3.
DmxFrame Program(std::initializer_list<int> values)
{
    DmxFrame frame;
    int channel = 0;
    for (int value : values)
        frame.data[static_cast<size_t>(channel++)] = static_cast<uint8_t>(value);
    frame.used = channel;
    return frame;
}

struct PatchCase {
    const char* name;
    LampPatch patch;
    DmxFrame program;
    // Addresses are 1-based, while data is indexed from 0.
    std::map<int, int> expected;  // address -> value; every other address must be 0
    // The expected used of the result, which is the highest address written.
    int used;
};

void PrintTo(const PatchCase& c, std::ostream* out)
{
    *out << c.name;
}

class LampPatchTest : public ::testing::TestWithParam<PatchCase> {};

// Checks all kDmxChannels addresses, so a stray value anywhere fails the case, not just wrong ones
// among the expected.
TEST_P(LampPatchTest, MapsTheProgramsChannelsToTheLampsAddresses)
{
    const PatchCase& c = GetParam();
    const DmxFrame out = c.patch.Apply(c.program);
    for (int address = 1; address <= kDmxChannels; ++address) {
        const auto it = c.expected.find(address);
        EXPECT_EQ(out.data[static_cast<size_t>(address - 1)], it == c.expected.end() ? 0 : it->second)
            << "address " << address;
    }
    EXPECT_EQ(out.used, c.used);
    // Apply must pass the frame's version through unchanged.
    EXPECT_EQ(out.version, c.program.version);
}

// In ThreeLampsFromAddress10 the lamps fill addresses 10 to 18, each repeating channels 1 to 3,
// and channel 4 lands on 4 + 9 (start offset) + 6 (two further lamps) = 19, so used is 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, LampPatchTest,
    ::testing::Values(
        PatchCase{"DefaultsChangeNothing", {}, Program({1, 2, 3, 4, 5}), {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, 5},
        PatchCase{"ThreeLampsFromAddress10",
                  {10, 3, 3},
                  Program({11, 22, 33, 44, 55}),
                  {{10, 11}, {11, 22}, {12, 33}, {13, 11}, {14, 22}, {15, 33}, {16, 11}, {17, 22}, {18, 33},
                   {19, 44}, {20, 55}},  // channel c > 3 goes to c + 9 + 6
                  20},
        PatchCase{"SixteenBitLampsTwice",
                  {1, 6, 2},
                  Program({1, 2, 3, 4, 5, 6, 7}),
                  {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 1}, {8, 2}, {9, 3}, {10, 4}, {11, 5}, {12, 6},
                   {13, 7}},
                  13},
        PatchCase{"WhatFallsBeyond512IsDropped",
                  {508, 3, 3},
                  Program({7, 8, 9, 10}),
                  // of the second lamp only 511 and 512 exist; channel 4 would land on 517
                  {{508, 7}, {509, 8}, {510, 9}, {511, 7}, {512, 8}},
                  512},
        PatchCase{"StartOnlyShiftsEverything", {100, 3, 1}, Program({1, 2, 3, 4}), {{100, 1}, {101, 2}, {102, 3}, {103, 4}}, 103}),
    [](const auto& info) { return std::string(info.param.name); });

// Consistent with (512 - start + 1) / width rounded down: 503 / 3 = 167, 512 / 3 = 170, 5 / 3 = 1
// and 1 / 6 = 0.
TEST(LampPatch, LampsThatFit)
{
    EXPECT_EQ((LampPatch{10, 3, 3}).LampsThatFit(), 167);
    EXPECT_EQ((LampPatch{1, 3, 1}).LampsThatFit(), 170);
    EXPECT_EQ((LampPatch{508, 3, 3}).LampsThatFit(), 1);
    EXPECT_EQ((LampPatch{512, 6, 1}).LampsThatFit(), 0);
}

// A stored patch reads back equal; with start 0, width "abc" and count 513 all rejected, the
// result is the default patch.
TEST(LampPatch, SettingsRoundTripAndInvalidValuesTakeDefaults)
{
    Settings settings;
    LampPatch{10, 6, 4}.Store(settings);
    EXPECT_EQ(LampPatch::FromSettings(settings), (LampPatch{10, 6, 4}));
    settings.Set(LampPatch::kStartKey, "0");
    settings.Set(LampPatch::kWidthKey, "abc");
    settings.Set(LampPatch::kCountKey, "513");
    EXPECT_EQ(LampPatch::FromSettings(settings), LampPatch{});
}

}  // namespace
}  // namespace lumivo::output
