// SPDX-License-Identifier: GPL-3.0-or-later
// Field-by-field comparison of two time entries, shared by the schedule tests.
#pragma once

#include "schedule/timeentry.h"

#include <gtest/gtest.h>

namespace lumivo {

inline void ExpectSameEntry(const TTimeEntry& a, const TTimeEntry& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.starttime, b.starttime);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.fadeintime, b.fadeintime);
    EXPECT_EQ(a.effect.kind, b.effect.kind);
    EXPECT_EQ(a.effect.seed, b.effect.seed);
    EXPECT_EQ(a.effect.param, b.effect.param);
}

}  // namespace lumivo
