// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in texts, the plug-ins folder, the channel message's variants and the callbacks.
#include "plugins/pluginhost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

namespace lumivo {
namespace {

// Checks the plug-in host's helpers against fixed inputs: text decoding, cutting text to a number
// of characters, plug-in folder paths, the byte layout of variants and the range of the fourth
// host callback. Decoding and variant checks are table-driven, and each row names itself through
// PrintTo and the name generator, so a failure points at one row. The folder test changes the
// process working directory and restores it at the end.
struct TDecodeCase {
    const char* name;
    const char* input;
    std::string expected;
};

// Test names in ctest show the row name, not the bytes of the row.
void PrintTo(const TDecodeCase& row, std::ostream* out)
{
    *out << row.name;
}

class DecodePluginTextTest : public testing::TestWithParam<TDecodeCase> {};

TEST_P(DecodePluginTextTest, DecodesAsUtf8OrLatin1)
{
    // Expected outputs are UTF-8, so in Latin-1 rows each input byte at or above 0x80 becomes two
    // bytes: the three-byte input 0xED 0xA0 0x80 grows to six.
    EXPECT_EQ(DecodePluginText(GetParam().input), GetParam().expected);
}

// The lambda makes each row's name the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodePluginTextTest,
    testing::Values(TDecodeCase{"plain_ascii", "DMX-Interface", "DMX-Interface"},
                    TDecodeCase{"empty", "", ""},
                    TDecodeCase{"utf8_umlaut_kept", "Ger\xc3\xa4t", "Ger\xc3\xa4t"},
                    TDecodeCase{"utf8_four_byte_kept", "Licht \xf0\x9f\x92\xa1", "Licht \xf0\x9f\x92\xa1"},
                    TDecodeCase{"latin1_umlaut", "Ger\xe4t", "Ger\xc3\xa4t"},
                    TDecodeCase{"latin1_sharp_s_and_micro", "Stra\xdf" "e \xb5s", "Stra\xc3\x9f" "e \xc2\xb5s"},
                    // One invalid sequence makes the whole text Latin-1, valid pairs included.
                    TDecodeCase{"mixed_reads_all_as_latin1", "\xc3\xa4 \xe4", "\xc3\x83\xc2\xa4 \xc3\xa4"},
                    TDecodeCase{"overlong_slash_is_latin1", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
                    TDecodeCase{"surrogate_is_latin1", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
                    TDecodeCase{"above_u10ffff_is_latin1", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
                    TDecodeCase{"cut_sequence_at_end_is_latin1", "Ger\xc3", "Ger\xc3\x83"},
                    TDecodeCase{"null_pointer_is_empty", nullptr, ""}),
    [](const testing::TestParamInfo<TDecodeCase>& info) { return std::string(info.param.name); });

TEST(LeftCharactersTest, CountsCharactersNotBytes)
{
    // Four characters take seven bytes (2 + 1 + 4), so a count of 3 must return the first seven
    // bytes without cutting the four-byte sequence.
    const std::string text = "\xc3\xa4" "b" "\xf0\x9f\x92\xa1" "c";  // ä b 💡 c
    EXPECT_EQ(LeftCharacters(text, 0), "");
    EXPECT_EQ(LeftCharacters(text, 1), "\xc3\xa4");
    EXPECT_EQ(LeftCharacters(text, 3), "\xc3\xa4" "b" "\xf0\x9f\x92\xa1");
    EXPECT_EQ(LeftCharacters(text, 4), text);
    // A count past the last character returns the whole text rather than failing.
    EXPECT_EQ(LeftCharacters(text, 255), text);
}

TEST(PluginsFolderTest, JoinsWithoutLookingAtTheSeparator)
{
    // A slash is always put before the folder name, even when the base already ends in one.
    EXPECT_EQ(PluginsFolder("/home/bahn"), "/home/bahn/plugins/");
    // The root gives a doubled separator, which the system accepts.
    EXPECT_EQ(PluginsFolder("/"), "//plugins/");
}

TEST(PluginsFolderTest, CurrentFolderFollowsTheWorkingDirectory)
{
    const std::filesystem::path before = std::filesystem::current_path();
    // mkdtemp replaces the XXXXXX in place, so both arrays hold the created paths afterwards.
    char first[] = "/tmp/lumivo-cwd-XXXXXX";
    char second[] = "/tmp/lumivo-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(first), nullptr);
    ASSERT_NE(mkdtemp(second), nullptr);

    ASSERT_EQ(chdir(first), 0);
    // Reading again after the second chdir shows the folder is worked out from the working
    // directory on each call, not kept from the first call.
    EXPECT_EQ(CurrentPluginsFolder(), std::string(first) + "/plugins/");
    ASSERT_EQ(chdir(second), 0);
    EXPECT_EQ(CurrentPluginsFolder(), std::string(second) + "/plugins/");

    // The old directory is restored before the folders are removed, so the process is not standing
    // in a folder being deleted.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

struct TVariantCase {
    const char* name;
    LumivoVariant variant;
    // The variant's expected sixteen bytes in memory order.
    unsigned char bytes[16];
};

// Test names in ctest show the row name, not the bytes of the row.
void PrintTo(const TVariantCase& row, std::ostream* out)
{
    *out << row.name;
}

class VariantBytesTest : public testing::TestWithParam<TVariantCase> {};

TEST_P(VariantBytesTest, HasTheExactLayout)
{
    const TVariantCase& c = GetParam();
    // A variant of any other size stops the build before any byte is compared.
    static_assert(sizeof c.variant == 16);
    unsigned char actual[16];
    // Copying the bytes out reads the variant's memory as it is laid out.
    std::memcpy(actual, &c.variant, sizeof actual);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(actual[i], c.bytes[i]) << "byte " << i;
}

// Rows expect the value to start at byte 8, lowest byte first: 512 is 0x200, so byte 9 holds 2.
// The first byte differs between the two kinds.
INSTANTIATE_TEST_SUITE_P(
    Variants, VariantBytesTest,
    testing::Values(
        TVariantCase{"i4_channel_3", MakeVariantI4(3), {3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
        TVariantCase{"i4_channel_512", MakeVariantI4(512), {3, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
        // A negative number must not spill into the unused upper four bytes.
        TVariantCase{"i4_minus_one_upper_bytes_zero",
                     MakeVariantI4(-1),
                     {3, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
        TVariantCase{"i8_value_255", MakeVariantI8(255), {20, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0}},
        TVariantCase{"i8_uses_all_eight_bytes",
                     MakeVariantI8(0x0102030405060708LL),
                     {20, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}}),
    [](const testing::TestParamInfo<TVariantCase>& info) { return std::string(info.param.name); });

TEST(HostCallbackTest, FourthGivesNumbersFrom0To255)
{
    bool seenLow = false, seenHigh = false;
    // Each of 5000 results must lie in 0 to 255, and the loop records whether any result fell in
    // the lower half and any in the upper half.
    for (int i = 0; i < 5000; ++i) {
        const int32_t r = HostCallback4(i);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 255);
        seenLow = seenLow || r < 128;
        seenHigh = seenHigh || r >= 128;
    }
    // Reseeding from the clock must not pin the result to one value.
    EXPECT_TRUE(seenLow && seenHigh);
}

}  // namespace
}  // namespace lumivo
