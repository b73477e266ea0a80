// SPDX-License-Identifier: GPL-3.0-or-later
// When a sender puts the next frame on the wire. The caller passes the time in, so tests step it.
#pragma once

#include <chrono>
#include <optional>

namespace lumivo::output {

using SteadyClock = std::chrono::steady_clock;

// 44 frames a second: a full DMX512 frame takes about 22.7 ms on the line.
constexpr std::chrono::nanoseconds kMinFrameInterval{22'727'273};

class FramePacer {
public:
    FramePacer(std::chrono::nanoseconds minInterval, std::chrono::nanoseconds keepAlive);

    // The moment the next frame is due: now-or-earlier right after construction or Reset(), the last
    // frame plus the minimum interval when something changed, the last frame plus the keep-alive
    // period when nothing did.
    SteadyClock::time_point NextDue(bool changed) const;
    bool Due(bool changed, SteadyClock::time_point now) const { return now >= NextDue(changed); }
    void Sent(SteadyClock::time_point at) { last_ = at; }
    // After (re)opening an output the first frame goes out at once.
    void Reset() { last_.reset(); }

    std::chrono::nanoseconds keepAlive() const { return keepAlive_; }

private:
    std::chrono::nanoseconds minInterval_;
    std::chrono::nanoseconds keepAlive_;
    std::optional<SteadyClock::time_point> last_;
};

}  // namespace lumivo::output
