// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/followedclock.h"

#include "support/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumivo {

namespace {

// target - now on the circle of the day, in [-day/2, day/2).
double DayDifference(double target, double now)
{
    // fmod keeps the sign of target - now, so d starts within one day either way and is folded at
    // most once. With the day as D, a target of 100 and now of D - 100 give 200 - D, which is
    // below -D/2, so D is added: the clock is 200 ms behind across midnight.
    const double day = DayLength;
    double d = std::fmod(target - now, day);
    if (d < -day / 2) d += day;
    if (d >= day / 2) d -= day;
    return d;
}

}  // namespace

std::string FormatClockRate(double rate)
{
    // Three decimals, so finer rates are rounded. 2.25 becomes "2.250", loses its zeros to "2.25"
    // and turns into "1:2,25"; 4 becomes "4.000", then "4." and "1:4"; 0 keeps its digit and gives
    // "1:0".
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", rate);
    std::string s = text;
    // Trailing zeros and the point go; the point becomes a comma.
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    std::replace(s.begin(), s.end(), '.', ',');
    return "1:" + s;
}

std::string TClockStatus::Text() const
{
    if (state == State::Intern) return "Modelluhr: intern";
    std::string what;
    switch (state) {
    case State::Waiting: what = "wartet auf die erste Nachricht"; break;
    case State::Running: what = "läuft, " + FormatClockRate(rate); break;
    case State::Stopped: what = "steht"; break;
    case State::Lost: what = running ? "getrennt, läuft weiter mit " + FormatClockRate(rate) : "getrennt, steht"; break;
    case State::Intern: break;
    }
    return "Modelluhr: " + source + " – " + what;
}

void TFollowedClock::Begin(const std::string& source, uint32_t now, uint64_t tick)
{
    // Waiting, with rate 0 and not running, leaves the time standing in Advance until the first
    // reading. now is taken modulo the day, so the end of the day starts at 0.
    status_ = TClockStatus{TClockStatus::State::Waiting, source, 0.0, false};
    time_ = now % DayLength;
    fraction_ = 0.0;
    pending_ = 0.0;
    slope_ = 0.0;
    last_ = tick;
    interval_ = DefaultReadingInterval;
    readings_ = 0;
    known_ = false;
}

uint64_t TFollowedClock::Interval() const
{
    // Until the interval is measured, it is one model minute in real ms at the rate, held between
    // the default and the maximum. Rate 4 gives 15000 ticks, rate 60 gives 1000 and is raised to
    // 10000, and rate 0 gives the maximum.
    if (known_) return interval_;
    const double minute = status_.rate > 0 ? 60000.0 / status_.rate : static_cast<double>(MaxReadingInterval);
    return std::max<uint64_t>(DefaultReadingInterval,
                              static_cast<uint64_t>(std::min(minute, static_cast<double>(MaxReadingInterval))));
}

void TFollowedClock::End() { status_ = TClockStatus{}; }

void TFollowedClock::Jump(uint32_t time)
{
    time_ = time;
    fraction_ = 0.0;
    pending_ = 0.0;
}

bool TFollowedClock::Take(const TClockReading& reading, uint64_t tick)
{
    if (!Active()) return false;
    if (readings_ > 0 && reading.rate == status_.rate) {
        // The interval grows at once and shrinks slowly, so a burst of messages (an answer
        // right after a change) does not make the next usual pause count as silence.
        const uint64_t seen = std::max<uint64_t>(tick - last_, MinReadingInterval);
        // Only from the second reading at an unchanged rate on; gaps below the minimum count as
        // the minimum. With 20000 known, a burst gap of 200 gives max(200, 15000) = 15000, while a
        // gap of 40000 is taken at once.
        interval_ = known_ ? std::max(seen, interval_ * 3 / 4) : seen;
        known_ = true;
    } else {
        known_ = false;  // a new rate may come with new pauses
    }
    last_ = tick;
    ++readings_;
    // This is read before the status is overwritten. A waiting clock counts as standing, so the
    // first reading that runs after a stop or after Begin jumps.
    const bool wasrunning = status_.running && status_.state != TClockStatus::State::Waiting;
    status_.state = reading.running ? TClockStatus::State::Running : TClockStatus::State::Stopped;
    status_.rate = reading.rate;
    status_.running = reading.running;
    const uint32_t target = reading.time % DayLength;
    const double d = DayDifference(target, time_ + fraction_);
    if (readings_ == 1 || !reading.running || !wasrunning || std::fabs(d) >= SmoothCorrectionLimit) {
        // A jump is reported only when the time really moved, or on the first reading, so a
        // stopped source that repeats its time does not report one.
        const bool moved = target != time_ || fraction_ != 0.0;
        Jump(target);
        return moved || readings_ == 1;
    }
    // Differences under 1 ms are dropped. Otherwise the whole difference waits in pending_ and
    // slope_ of it is made up per tick: d = 5000 gives 5 model ms per tick over CorrectionTicks
    // ticks.
    if (std::fabs(d) < 1.0) {
        pending_ = 0.0;
    } else {
        pending_ = d;
        slope_ = std::fabs(d) / CorrectionTicks;
    }
    return false;
}

void TFollowedClock::Lose()
{
    if (!Active() || status_.state == TClockStatus::State::Lost) return;
    status_.state = TClockStatus::State::Lost;
}

bool TFollowedClock::Advance(uint64_t tick)
{
    if (!Active()) return false;
    if (status_.running) {
        double step = status_.rate;
        if (pending_ > 0) {
            const double c = std::min(pending_, slope_);
            step += c;
            pending_ -= c;
        } else if (pending_ < 0) {
            // Ahead of the source: slower, at most standing still, never back.
            const double c = std::max(pending_, -std::min(slope_, step));
            step += c;
            pending_ -= c;
        }
        fraction_ += step;
        const double whole = std::floor(fraction_);
        fraction_ -= whole;
        time_ = static_cast<uint32_t>((static_cast<uint64_t>(time_) + static_cast<uint64_t>(whole)) % DayLength);
    }
    // Only a source that was heard can fall silent, never a waiting one, and true comes once
    // because the state turns Lost. With an interval of 15000, silence for 45000 ticks loses the
    // source.
    const bool heard = status_.state == TClockStatus::State::Running || status_.state == TClockStatus::State::Stopped;
    if (heard && tick - last_ >= LostAfterIntervals * Interval()) {
        status_.state = TClockStatus::State::Lost;
        return true;
    }
    return false;
}

}  // namespace lumivo
