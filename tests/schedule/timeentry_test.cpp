// SPDX-License-Identifier: GPL-3.0-or-later
#include "schedule/timeentry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace lumivo {
namespace {

struct CutRow {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const CutRow& row, std::ostream* os) { *os << row.name; }

class CutNameTest : public ::testing::TestWithParam<CutRow> {};

// Each row asserts that CutName keeps at most twenty characters rather than twenty bytes, so rows
// with two- and three-byte UTF-8 characters come out longer in bytes than in characters.
TEST_P(CutNameTest, KeepsTheFirstTwentyCharacters)
{
    EXPECT_EQ(CutName(GetParam().input), GetParam().expected);
}

// Concatenates n copies of s; n of zero or less yields an empty string. The rows use it to build
// multibyte strings, e.g. Repeat("€", 22) is 22 characters but 66 bytes, and the expected cut is
// 60 bytes.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The lambda names each test after its row, so every row name must be unique and made of letters,
// digits and underscores. In CutAfterUmlautAtPosition20, nineteen "a" plus "ä" is twenty
// characters in 21 bytes, and the "ä" is kept whole.
INSTANTIATE_TEST_SUITE_P(
    Rows, CutNameTest,
    ::testing::Values(
        CutRow{"Empty", "", ""},
        CutRow{"ShortUnchanged", "Tag", "Tag"},
        // 15 characters in 16 bytes.
        CutRow{"UmlautNameUnchanged", "Morgendämmerung", "Morgendämmerung"},
        CutRow{"TwentyAsciiUnchanged", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        CutRow{"TwentyFiveAsciiCut", "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
        // 20 characters but 40 bytes: a byte count would cut it in half.
        CutRow{"TwentyUmlautsUnchanged", Repeat("ä", 20), Repeat("ä", 20)},
        CutRow{"TwentyFiveUmlautsCutToTwenty", Repeat("ö", 25), Repeat("ö", 20)},
        // The cut never splits a character.
        CutRow{"CutAfterUmlautAtPosition20", Repeat("a", 19) + "äbc", Repeat("a", 19) + "ä"},
        CutRow{"UmlautAtPosition21Dropped", Repeat("a", 20) + "ü", Repeat("a", 20)},
        CutRow{"ThreeByteCharacters", Repeat("€", 22), Repeat("€", 20)},
        CutRow{"LongGermanName", "Sonnenuntergang über dem See", "Sonnenuntergang über"}),
    [](const ::testing::TestParamInfo<CutRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivo
