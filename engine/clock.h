// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated clock and the throttled channel output of one 1 ms tick.
#pragma once

#include "engine/sceneeval.h"
#include "schedule/timeentry.h"
#include "support/limits.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumivo {

inline constexpr int32_t DefaultSendDivider = 75;
// The channel steps one tick counts while each slot sends every changed channel: the
// three of the built-in day, so slots come at its rate (about 40 a second).
inline constexpr int ChangedModeStepsPerTick = 3;

// Where output slots go; the tick asks afresh at every slot.
class TChannelOutput {
public:
    virtual ~TChannelOutput() = default;
    virtual bool Connected() = 0;  // a plug-in library is loaded
    virtual bool Use16Bit() = 0;   // "16-Bit-LED-Modus" ticked
    virtual void SendChannelValue(int32_t channel, int64_t value) = 0;
};

struct TClock {
    uint32_t daylength = DayLength;
    uint32_t currenttime = 0;
    bool isrunning = false;
    int32_t sendcounter = 0;
    int32_t senddivider = DefaultSendDivider;
    // Output slots come every senddivider - 1 channel steps. When that step shares a factor
    // with the channel count (74 and 6 lamps share 2), the slots land on every second channel
    // only; rotation then moves the slots on by one channel after each such round, so every
    // channel is sent. With 3 channels (or any count without a shared factor) it stays 0.
    int32_t rotation = 0;
    int32_t rotationslots = 0;  // slots in the current round
    int rotationchannels = 0;   // the channel count the round was made for
    // Channels the schedule no longer drives: the next output slots send each of them 0
    // once, in this order, in place of the channel at hand; then they are left alone, so
    // no lamp keeps the last value a schedule gave it.
    std::vector<int> darkchannels;
    // With more than three channels one slot carrying one channel would leave each lamp a
    // value every 74 ms or slower. Then each slot sends every channel whose sent value
    // differs from what that channel last got, in channel order (OutputChanged).
    bool sendchanged = false;
    // What each channel last got in the form sent (8-bit value, or coarse * 256 + fine);
    // -1: not sent to the plug-in connected now.
    std::array<int64_t, DMXChannels + 1> lastsent = UnsentChannels();
    bool lastsent16bit = false;  // the form lastsent holds

    static constexpr std::array<int64_t, DMXChannels + 1> UnsentChannels()
    {
        std::array<int64_t, DMXChannels + 1> a{};
        a.fill(-1);
        return a;
    }

    // Moves the clock on by speed ms while it runs; a time beyond daylength becomes 0.
    void Advance(uint32_t speed);
    // Counts N channel steps and sends the channel at hand (moved on by rotation) at each
    // output slot, or the first of darkchannels while there are any.
    void OutputStep(int N, const TChannelValues& channelvalue, TChannelOutput& output);
    // Counts ChangedModeStepsPerTick channel steps; at an output slot sends the 0 of each of
    // darkchannels, then every channel 1..N whose value changed since it was last sent.
    void OutputChanged(int N, const TChannelValues& channelvalue, TChannelOutput& output);
    // The channel steps one tick counts: N, or ChangedModeStepsPerTick with sendchanged.
    int StepsPerTick(int N) const { return sendchanged ? ChangedModeStepsPerTick : N; }
    // The tick's output: OutputChanged with sendchanged, else OutputStep.
    void Output(int N, const TChannelValues& channelvalue, TChannelOutput& output)
    {
        if (sendchanged) OutputChanged(N, channelvalue, output);
        else OutputStep(N, channelvalue, output);
    }
    // Every channel counts as not sent: the next slot sends them all (a new plug-in).
    void ForgetSent() { lastsent = UnsentChannels(); }
};

// The largest of 3 and every channel number of entries, bounded to 512.
int ChannelCount(const TTimeEntries& entries);

// The 16-bit form of a value: coarse Trunc(v), fine Trunc(Frac(v) * 256).
int64_t CoarseValue(float v);
int64_t FineValue(float v);

}  // namespace lumivo
