// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/channelbuffer.h"
#include "support/variant.h"

#include <gtest/gtest.h>

#include <ostream>

namespace lumivo::output {
namespace {

using test::VariantI4;
using test::VariantI8;

// One host message with the Apply result it should give. applied means Apply returns true and the
// version moves.
struct MessageRow {
    const char* name;
    int32_t message;
    LumivoVariant data1;
    LumivoVariant data2;
    bool applied;
};

// ctest and failure messages show the row by its name, not by its bytes.
void PrintTo(const MessageRow& row, std::ostream* os) { *os << row.name; }

class ChannelMessageTest : public ::testing::TestWithParam<MessageRow> {};

// Channel 7 starts at 99 so that an applied message shows as a changed value and an ignored one does not.
TEST_P(ChannelMessageTest, AppliesOnlyWellFormedChannelValues)
{
    const MessageRow& row = GetParam();
    ChannelBuffer buffer;
    ASSERT_TRUE(buffer.Set(7, 99));
    const DmxFrame before = buffer.Snapshot();

    // Apply's return value must match the row.
    EXPECT_EQ(buffer.Apply(row.message, row.data1, row.data2), row.applied);

    const DmxFrame after = buffer.Snapshot();
    // For an applied row only the version is checked, because the data it changes differ from row
    // to row.
    if (row.applied) {
        EXPECT_NE(after.version, before.version);
    } else {
        // An ignored message leaves the data, the used length and the version all exactly as they
        // were.
        EXPECT_EQ(after.data, before.data);
        EXPECT_EQ(after.used, before.used);
        EXPECT_EQ(after.version, before.version);
    }
}

// The variant starts as an I8 with high bits set and is then retagged as I4, with only the 32-bit
// member written. The union's upper bytes stay nonzero, so the row passes only if Apply reads the
// i4 member alone.
LumivoVariant I4WithJunkHighBytes(int32_t value)
{
    LumivoVariant v = VariantI8(0x7FFFFFFF00000000LL);
    v.vt = LUMIVO_VT_I4;
    v.value.i4 = value;
    return v;
}

// The rows show the rules Apply keeps: channels 1 to 512, values 0 to 255, only MSG_CHANNELVALUE,
// the channel as I4 and the value as I8. Writing 0 to channel 1 while used is already 7 changes
// nothing and returns false.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChannelMessageTest,
    ::testing::Values(MessageRow{"Channel7To200", MSG_CHANNELVALUE, VariantI4(7), VariantI8(200), true},
                      MessageRow{"SameValueBelowUsedIsNoChange", MSG_CHANNELVALUE, VariantI4(1), VariantI8(0), false},
                      MessageRow{"Channel512To255", MSG_CHANNELVALUE, VariantI4(512), VariantI8(255), true},
                      MessageRow{"Channel0Ignored", MSG_CHANNELVALUE, VariantI4(0), VariantI8(10), false},
                      MessageRow{"Channel513Ignored", MSG_CHANNELVALUE, VariantI4(513), VariantI8(10), false},
                      MessageRow{"NegativeChannelIgnored", MSG_CHANNELVALUE, VariantI4(-1), VariantI8(10), false},
                      MessageRow{"Value256Ignored", MSG_CHANNELVALUE, VariantI4(7), VariantI8(256), false},
                      MessageRow{"NegativeValueIgnored", MSG_CHANNELVALUE, VariantI4(7), VariantI8(-1), false},
                      MessageRow{"HugeValueIgnored", MSG_CHANNELVALUE, VariantI4(7), VariantI8(0x100000000LL), false},
                      MessageRow{"OtherMessageIgnored", 13, VariantI4(7), VariantI8(200), false},
                      MessageRow{"ChannelAsI8Ignored", MSG_CHANNELVALUE, VariantI8(7), VariantI8(200), false},
                      MessageRow{"ValueAsI4Ignored", MSG_CHANNELVALUE, VariantI4(7), VariantI4(200), false},
                      MessageRow{"I4ReadsOnlyLowBytes", MSG_CHANNELVALUE, I4WithJunkHighBytes(8), VariantI8(5), true}),
    ::testing::PrintToStringParamName());

TEST(ChannelBuffer, ChannelNumbersAreOneBased)
{
    ChannelBuffer buffer;
    // Channel 1 lands in data[0] and channel 512 in data[511]; Value takes the channel number, not
    // the index.
    ASSERT_TRUE(buffer.Apply(MSG_CHANNELVALUE, VariantI4(1), VariantI8(11)));
    ASSERT_TRUE(buffer.Apply(MSG_CHANNELVALUE, VariantI4(512), VariantI8(22)));
    const DmxFrame frame = buffer.Snapshot();
    EXPECT_EQ(frame.data[0], 11);
    EXPECT_EQ(frame.data[511], 22);
    EXPECT_EQ(buffer.Value(1), 11);
    EXPECT_EQ(buffer.Value(512), 22);
}

TEST(ChannelBuffer, UsedIsTheHighestChannelAddressedEvenWithZero)
{
    ChannelBuffer buffer;
    // An empty buffer reports a used length of 0.
    EXPECT_EQ(buffer.Snapshot().used, 0);
    EXPECT_TRUE(buffer.Set(3, 0));  // a longer frame is a change although the value stays 0
    EXPECT_EQ(buffer.Snapshot().used, 3);
    // A channel below the highest one addressed leaves used at 3.
    EXPECT_TRUE(buffer.Set(1, 50));
    EXPECT_EQ(buffer.Snapshot().used, 3);
    EXPECT_TRUE(buffer.Set(6, 1));
    EXPECT_EQ(buffer.Snapshot().used, 6);
}

TEST(ChannelBuffer, SameValueAgainIsNoChange)
{
    ChannelBuffer buffer;
    ASSERT_TRUE(buffer.Set(2, 128));
    const uint64_t version = buffer.Version();
    // Writing the value a channel already holds returns false and keeps the version.
    EXPECT_FALSE(buffer.Set(2, 128));
    EXPECT_EQ(buffer.Version(), version);
    EXPECT_TRUE(buffer.Set(2, 129));
    // A different value moves the version forward.
    EXPECT_GT(buffer.Version(), version);
}

}  // namespace
}  // namespace lumivo::output
