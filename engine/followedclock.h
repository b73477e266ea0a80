// SPDX-License-Identifier: GPL-3.0-or-later
// A clock that follows a layout's fast clock (JMRI, Rocrail, MRclock, MQTT). The source
// tells the model time, the rate and whether the clock runs; between its messages the
// clock runs on at that rate. Small corrections are made up smoothly and never run the
// time backwards, so fades never jump back. Time is counted in ticks of 1 ms: nothing here
// reads a clock.
#pragma once

#include <cstdint>
#include <string>

namespace lumivo {

// One message of a clock source, already parsed.
struct TClockReading {
    uint32_t time = 0;    // model ms after midnight, below the day's length
    double rate = 1.0;    // model ms per real ms, 0 up to MaxClockRate
    bool running = true;

    bool operator==(const TClockReading&) const = default;
};

// The largest rate any source may set (the speed bar's top).
inline constexpr double MaxClockRate = 10000.0;
// Corrections below this are made up smoothly, larger ones are taken at once.
inline constexpr uint32_t SmoothCorrectionLimit = 2 * 60 * 1000;
// A smooth correction is spread over this many ticks (longer when the time may only stand).
inline constexpr uint32_t CorrectionTicks = 1000;
// Silence of this many usual intervals counts as a lost source.
inline constexpr uint32_t LostAfterIntervals = 3;
// The usual interval until two messages at one rate have shown it: the longer of this and one
// model minute at the rate (JMRI and Rocrail send when the minute changes), at most an hour.
inline constexpr uint64_t DefaultReadingInterval = 10000;
inline constexpr uint64_t MaxReadingInterval = 3600000;
inline constexpr uint64_t MinReadingInterval = 100;

// What the player shows of a followed source.
struct TClockStatus {
    enum class State { Intern, Waiting, Running, Stopped, Lost };
    State state = State::Intern;
    std::string source;   // "JMRI 127.0.0.1"; empty for the own clock
    double rate = 0.0;    // the source's last rate
    bool running = false; // the clock runs (also while lost, at the last rate)

    bool Following() const { return state != State::Intern; }
    // German: "Modelluhr: JMRI 127.0.0.1 – läuft, 1:4"; "Modelluhr: intern" for the own clock.
    std::string Text() const;
    bool operator==(const TClockStatus&) const = default;
};

// "1:4", "1:0,5", "1:2,25": a rate as the layout writes it, German decimal comma.
std::string FormatClockRate(double rate);

class TFollowedClock {
public:
    // Starts following source: no message yet, the clock stands where it is.
    void Begin(const std::string& source, uint32_t now, uint64_t tick);
    void End();
    bool Active() const { return status_.Following(); }
    const TClockStatus& Status() const { return status_; }

    // Takes a reading at tick. Returns true when the time jumped (a large correction, a stop,
    // the first reading), false when it is made up smoothly or already fits.
    bool Take(const TClockReading& reading, uint64_t tick);
    // The source is gone: the clock runs on at the last rate.
    void Lose();
    // One tick: the model time moves on; returns true when the source just fell silent.
    bool Advance(uint64_t tick);

    uint32_t Time() const { return time_; }
    bool Running() const { return status_.running; }
    // The correction still to make up, model ms (negative: the clock is ahead).
    double Pending() const { return pending_; }
    // The usual interval between readings, in ticks, as far as it is known.
    uint64_t Interval() const;

private:
    void Jump(uint32_t time);

    TClockStatus status_;
    uint32_t time_ = 0;
    double fraction_ = 0.0;  // model ms not yet whole, 0 <= fraction_ < 1
    double pending_ = 0.0;
    double slope_ = 0.0;     // model ms of correction per tick at most
    uint64_t last_ = 0;      // tick of the last reading
    uint64_t interval_ = DefaultReadingInterval;
    int readings_ = 0;
    bool known_ = false;  // interval_ was measured at the current rate
};

}  // namespace lumivo
