// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace lumivo {
namespace {

struct NumberRow {
    const char* name;
    long double v;
    int64_t round, trunc;
    long double frac;
};

// Lets gtest label a failing case with the row's name instead of dumping the row's bytes.
void PrintTo(const NumberRow& row, std::ostream* os) { *os << row.name; }

class NumberTest : public ::testing::TestWithParam<NumberRow> {};

TEST_P(NumberTest, RoundTruncFrac)
{
    // Each row names one input and the expected RoundEven, Trunc and Frac results, checked
    // independently so one wrong function does not hide the others.
    const NumberRow& row = GetParam();
    EXPECT_EQ(RoundEven(row.v), row.round);
    EXPECT_EQ(Trunc(row.v), row.trunc);
    // Exact equality is intended: where the input is not exactly representable, the row writes the
    // expected fraction as the same long double subtraction (input minus truncated part), so Frac
    // must match it exactly.
    EXPECT_EQ(Frac(row.v), row.frac);
}

// Halves round to the even neighbour: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2 and -1.5 gives -2.
// Trunc goes toward zero, so -1.75 truncates to -1 with fraction -0.75, the sign kept. The lambda
// names each generated test after its row.
INSTANTIATE_TEST_SUITE_P(Rows, NumberTest,
                         ::testing::Values(NumberRow{"Zero", 0.0L, 0, 0, 0.0L},
                                           NumberRow{"HalfToEvenZero", 0.5L, 0, 0, 0.5L},
                                           NumberRow{"OneAndHalfToTwo", 1.5L, 2, 1, 0.5L},
                                           NumberRow{"TwoAndHalfToTwo", 2.5L, 2, 2, 0.5L},
                                           NumberRow{"JustAboveHalf", 2.5000001L, 3, 2, 2.5000001L - 2.0L},
                                           NumberRow{"JustBelowHalf", 2.4999999L, 2, 2, 2.4999999L - 2.0L},
                                           NumberRow{"NegativeHalfToZero", -0.5L, 0, 0, -0.5L},
                                           NumberRow{"NegativeOneAndHalf", -1.5L, -2, -1, -0.5L},
                                           NumberRow{"NegativeTruncTowardZero", -1.75L, -2, -1, -0.75L},
                                           NumberRow{"Large", 86400000.5L, 86400000, 86400000, 0.5L}),
                         [](const ::testing::TestParamInfo<NumberRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivo
