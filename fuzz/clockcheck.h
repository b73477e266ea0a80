// SPDX-License-Identifier: GPL-3.0-or-later
// What every parsed clock message must hold, whatever the input: a reading within the day and
// the rate range, a rejection with a short German reason.
#pragma once

#include "engine/clocksync/clockmessages.h"
#include "support/limits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumivo {

inline void CheckClockMessage(const TClockMessage& m, const char* parser)
{
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s: %s (reason \"%s\")\n", parser, what, m.reason.c_str());
        std::abort();
    };
    if (m.kind == TClockMessage::Kind::Reading) {
        if (m.reading.time >= DayLength) fail("time beyond the day");
        if (!std::isfinite(m.reading.rate) || m.reading.rate < 0 || m.reading.rate > MaxClockRate) fail("bad rate");
    }
    if (m.kind == TClockMessage::Kind::Rejected && (m.reason.empty() || m.reason.size() > 400))
        fail("rejection without a short reason");
    if (m.kind != TClockMessage::Kind::Rejected && !m.reason.empty()) fail("reason without a rejection");
}

}  // namespace lumivo
