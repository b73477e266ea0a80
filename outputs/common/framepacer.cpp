// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/framepacer.h"

namespace lumivo::output {

// A keep-alive shorter than the minimum interval is raised to it, so an unchanged frame never
// repeats faster than a changed one.
FramePacer::FramePacer(std::chrono::nanoseconds minInterval, std::chrono::nanoseconds keepAlive)
    : minInterval_(minInterval), keepAlive_(keepAlive < minInterval ? minInterval : keepAlive)
{
}

SteadyClock::time_point FramePacer::NextDue(bool changed) const
{
    // With no frame sent yet, time_point::min() makes Due true for any now.
    if (!last_)
        return SteadyClock::time_point::min();
    return *last_ + (changed ? minInterval_ : keepAlive_);
}

}  // namespace lumivo::output
