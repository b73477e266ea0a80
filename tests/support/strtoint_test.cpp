// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/strtoint.h"

#include "support/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace lumivo {
namespace {

struct GoodRow {
    const char* name;
    const char* text;
    int32_t expected;
};

void PrintTo(const GoodRow& row, std::ostream* os) { *os << row.name; }

class StrToIntGood : public ::testing::TestWithParam<GoodRow> {};

TEST_P(StrToIntGood, Converts)
{
    // StrToInt returns the value for valid input and throws otherwise.
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().expected);
}

// Decimal input may have leading blanks, one sign and leading zeros. Hex takes the prefixes $, 0x,
// 0X, x or X with digits in either case. Unsigned hex is read as a 32-bit pattern, so $FFFFFFFF
// gives -1 and $80000000 gives INT32_MIN. With a minus sign the magnitude is negated instead:
// -$80000000 gives INT32_MIN and -x7FFFFFFF gives -2147483647.
INSTANTIATE_TEST_SUITE_P(
    Rows, StrToIntGood,
    ::testing::Values(GoodRow{"Zero", "0", 0},
                      GoodRow{"Seven", "7", 7},
                      GoodRow{"LeadingZeros", "0030", 30},
                      GoodRow{"LeadingBlanks", "   25", 25},
                      GoodRow{"PlusSign", "+12", 12},
                      GoodRow{"MinusSign", "-1", -1},
                      GoodRow{"BlanksBeforeSign", "  -90", -90},
                      GoodRow{"MinusZero", "-0", 0},
                      GoodRow{"Int32Max", "2147483647", 2147483647},
                      GoodRow{"Int32Min", "-2147483648", INT32_MIN},
                      GoodRow{"ManyLeadingZerosAtMax", "000002147483647", 2147483647},
                      GoodRow{"HexDollar", "$1F", 31},
                      GoodRow{"HexDollarLowerCase", "$ff", 255},
                      GoodRow{"Hex0x", "0x10", 16},
                      GoodRow{"Hex0X", "0X7f", 127},
                      GoodRow{"HexX", "x1A", 26},
                      GoodRow{"HexUpperX", "XA", 10},
                      GoodRow{"HexWithBlanks", "  $10", 16},
                      GoodRow{"HexNegative", "-$10", -16},
                      GoodRow{"HexAllBitsIsMinusOne", "$FFFFFFFF", -1},
                      GoodRow{"HexTopBitIsInt32Min", "$80000000", INT32_MIN},
                      GoodRow{"HexNegativeInt32Min", "-$80000000", INT32_MIN},
                      GoodRow{"Hex0xNegativeInt32Min", "-0x80000000", INT32_MIN},
                      GoodRow{"HexNegativeInt32MaxMagnitude", "-x7FFFFFFF", -2147483647}),
    [](const ::testing::TestParamInfo<GoodRow>& info) { return std::string(info.param.name); });

struct BadRow {
    const char* name;
    std::string text;
};

void PrintTo(const BadRow& row, std::ostream* os) { *os << row.name; }

class StrToIntBad : public ::testing::TestWithParam<BadRow> {};

// Any other exception type escapes the catch and fails the test, as does a conversion that
// returns.
TEST_P(StrToIntBad, ThrowsConvertErrorNamingTheText)
{
    const std::string& text = GetParam().text;
    try {
        const int32_t v = StrToInt(text);
        FAIL() << "no error, got " << v;
    } catch (const EConvertError& e) {
        // The message quotes the input text exactly as given, blanks included.
        EXPECT_EQ(std::string(e.what()), "'" + text + "' ist kein gültiger Integerwert");
    }
}

// Only leading blanks are allowed, so trailing blanks and tabs are refused. Also refused: a sign
// or prefix with no digits, two signs, a blank after the sign, fractions, and decimals outside the
// int32 range. Hex with more than 32 bits is refused, and so is a negative hex magnitude above
// 80000000, such as -$80000001 or -0x080051615, whose leading zero does not hide the excess.
INSTANTIATE_TEST_SUITE_P(
    Rows, StrToIntBad,
    ::testing::Values(BadRow{"Empty", ""},
                      BadRow{"OnlyBlanks", "   "},
                      BadRow{"OnlyMinus", "-"},
                      BadRow{"OnlyPlus", "+"},
                      BadRow{"Letters", "abc"},
                      BadRow{"DigitsThenLetter", "12a"},
                      BadRow{"TrailingBlank", "12 "},
                      BadRow{"BlankBetweenSignAndDigits", "- 5"},
                      BadRow{"TwoSigns", "--5"},
                      BadRow{"Tab", "\t5"},
                      BadRow{"DecimalPoint", "1.5"},
                      BadRow{"DecimalComma", "1,5"},
                      BadRow{"Int32MaxPlusOne", "2147483648"},
                      BadRow{"Int32MinMinusOne", "-2147483649"},
                      BadRow{"FarTooLarge", "99999999999999999999"},
                      BadRow{"DollarAlone", "$"},
                      BadRow{"ZeroXAlone", "0x"},
                      BadRow{"HexBadDigit", "$1G"},
                      BadRow{"HexMoreThan32Bits", "$100000000"},
                      // A minus sign allows no more than $80000000; these used to wrap round.
                      BadRow{"HexNegativeInt32MinMinusOne", "-$80000001"},
                      BadRow{"HexNegativeAllBits", "-$FFFFFFFF"},
                      BadRow{"Hex0xNegativeAllBits", "-0xFFFFFFFF"},
                      BadRow{"Hex0xNegativeLeadingZeroTooLarge", "-0x080051615"},
                      BadRow{"HexXNegativeTooLarge", "-xFFFFFFFE"},
                      BadRow{"GermanUmlaut", "ä"}),
    [](const ::testing::TestParamInfo<BadRow>& info) { return std::string(info.param.name); });

// Catching the base Exception requires EConvertError to be catchable as that type.
TEST(StrToInt, EmptyTextGivesEmptyQuotes)
{
    // The editor's error box quotes the field's text; an empty field shows ''.
    try {
        StrToInt("");
        FAIL() << "no error";
    } catch (const Exception& e) {
        // EXPECT_STREQ compares the characters of the C strings rather than their pointers.
        EXPECT_STREQ(e.what(), "'' ist kein gültiger Integerwert");
    }
}

}  // namespace
}  // namespace lumivo
