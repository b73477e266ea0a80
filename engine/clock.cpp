// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clock.h"

#include "support/numbers.h"

#include <algorithm>
#include <numeric>

namespace lumivo {

// In single precision: a float less its whole part, times 256, is exact, so these equal
// Trunc(v) and Trunc(Frac(v) * 256) without the slow extended-precision calls.
int64_t CoarseValue(float v) { return static_cast<int64_t>(v); }

int64_t FineValue(float v) { return static_cast<int64_t>((v - static_cast<float>(static_cast<int64_t>(v))) * 256.0f); }

void TClock::Advance(uint32_t speed)
{
    // A stopped clock keeps its current time.
    if (!isrunning) return;
    currenttime += speed;
    // Wraps to 0, not to the overshoot: daylength 100, time 95 and speed 10 give 105, then 0; a
    // time equal to daylength is kept.
    if (currenttime > daylength) currenttime = 0;
}

void TClock::OutputStep(int N, const TChannelValues& channelvalue, TChannelOutput& output)
{
    // A new channel count restarts the rotation, so ch stays within 1..N.
    if (N != rotationchannels) {
        rotationchannels = N;
        rotation = 0;
        rotationslots = 0;
    }
    const int stride = senddivider - 1;
    // When stride and N share a factor, outputs falling on fixed step positions reach only N /
    // shared of the channels.
    const int shared = stride > 0 && N > 0 ? std::gcd(stride, N) : 1;
    for (int step = 1; step <= N; ++step) {
        ++sendcounter;
        if (sendcounter < senddivider) continue;
        // Restarting at 1, not 0, makes one output per senddivider - 1 steps.
        sendcounter = 1;
        const int ch = (step - 1 + rotation) % N + 1;
        // Example: senddivider 3 gives stride 2, and with N 4, shared is 2. Outputs land on
        // channels 2 and 4. After 2 outputs, rotation becomes 1, so channels 3 and 1 get their
        // turn.
        if (shared > 1 && ++rotationslots == N / shared) {
            rotationslots = 0;
            rotation = (rotation + 1) % N;
        }
        if (!output.Connected()) continue;
        float v = channelvalue[static_cast<size_t>(ch)];
        int sendch = ch;
        // A pending dark channel takes this output slot and is sent 0 in place of ch, one per
        // slot.
        if (!darkchannels.empty()) {
            sendch = darkchannels.front();
            v = 0.0f;
            darkchannels.erase(darkchannels.begin());
        }
        if (!output.Use16Bit()) {
            output.SendChannelValue(sendch, RoundEven(v));
        } else if (sendch < 256) {
            output.SendChannelValue(2 * sendch - 1, CoarseValue(v));
            output.SendChannelValue(2 * sendch, FineValue(v));
        }
    }
}

void TClock::OutputChanged(int N, const TChannelValues& channelvalue, TChannelOutput& output)
{
    // The counter advances by every step, but the changed set is sent at most once per call.
    bool slot = false;
    for (int step = 1; step <= ChangedModeStepsPerTick; ++step) {
        ++sendcounter;
        if (sendcounter < senddivider) continue;
        sendcounter = 1;
        slot = true;
    }
    if (!slot) return;
    if (!output.Connected()) {
        // Whatever connects next has been sent nothing yet.
        ForgetSent();
        return;
    }
    const bool use16bit = output.Use16Bit();
    // lastsent holds rounded values in 8-bit mode and coarse * 256 + fine in 16-bit mode, so a
    // switch between modes invalidates it.
    if (use16bit != lastsent16bit) {
        ForgetSent();
        lastsent16bit = use16bit;
    }
    const auto send = [&](int ch, float v) {
        if (!use16bit) {
            const int64_t value = RoundEven(v);
            if (value == lastsent[static_cast<size_t>(ch)]) return;
            output.SendChannelValue(ch, value);
            lastsent[static_cast<size_t>(ch)] = value;
        } else if (ch < 256) {
            const int64_t coarse = CoarseValue(v);
            const int64_t fine = FineValue(v);
            // For 3.75 the stored key is 3 * 256 + 192 = 960.
            if (coarse * 256 + fine == lastsent[static_cast<size_t>(ch)]) return;
            output.SendChannelValue(2 * ch - 1, coarse);
            output.SendChannelValue(2 * ch, fine);
            lastsent[static_cast<size_t>(ch)] = coarse * 256 + fine;
        }
    };
    const int count = std::min(N, DMXChannels);
    for (int ch = 1; ch <= count; ++ch) send(ch, channelvalue[static_cast<size_t>(ch)]);
    // Channels no longer driven lie above N: their 0 keeps the channel order.
    std::sort(darkchannels.begin(), darkchannels.end());
    while (!darkchannels.empty()) {
        const int ch = darkchannels.front();
        if (ch >= 1 && ch <= DMXChannels) {
            lastsent[static_cast<size_t>(ch)] = -1;  // sent 0 regardless of what it had
            send(ch, 0.0f);
        }
        darkchannels.erase(darkchannels.begin());
    }
}

int ChannelCount(const TTimeEntries& entries)
{
    // The count is at least 3 even with no entries, and never more than DMXChannels.
    int n = 3;
    for (const TTimeEntry& e : entries)
        for (uint16_t ch : e.channel) n = std::max<int>(n, ch);
    return std::min(n, DMXChannels);
}

}  // namespace lumivo
