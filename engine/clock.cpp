// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clock.h"

#include "support/numbers.h"

#include <algorithm>
#include <numeric>

namespace lumivo {

int64_t CoarseValue(float v) { return Trunc(v); }

int64_t FineValue(float v) { return Trunc(Frac(v) * 256.0L); }

void TClock::Advance(uint32_t speed)
{
    if (!isrunning) return;
    currenttime += speed;
    if (currenttime > daylength) currenttime = 0;
}

void TClock::OutputStep(int N, const TChannelValues& channelvalue, TChannelOutput& output)
{
    if (N != rotationchannels) {
        rotationchannels = N;
        rotation = 0;
        rotationslots = 0;
    }
    const int stride = senddivider - 1;
    const int shared = stride > 0 && N > 0 ? std::gcd(stride, N) : 1;
    for (int step = 1; step <= N; ++step) {
        ++sendcounter;
        if (sendcounter < senddivider) continue;
        // Restarting at 1, not 0, makes one output per senddivider - 1 steps.
        sendcounter = 1;
        const int ch = (step - 1 + rotation) % N + 1;
        if (shared > 1 && ++rotationslots == N / shared) {
            rotationslots = 0;
            rotation = (rotation + 1) % N;
        }
        if (!output.Connected()) continue;
        float v = channelvalue[static_cast<size_t>(ch)];
        int sendch = ch;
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

int ChannelCount(const TTimeEntries& entries)
{
    int n = 3;
    for (const TTimeEntry& e : entries)
        for (uint16_t ch : e.channel) n = std::max<int>(n, ch);
    return std::min(n, DMXChannels);
}

}  // namespace lumivo
