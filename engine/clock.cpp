#include "engine/clock.h"

#include "support/numbers.h"

#include <algorithm>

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
    for (int ch = 1; ch <= N; ++ch) {
        ++sendcounter;
        if (sendcounter < senddivider) continue;
        // Restarting at 1, not 0, makes one output per senddivider - 1 steps.
        sendcounter = 1;
        if (!output.Connected()) continue;
        const float v = channelvalue[static_cast<size_t>(ch)];
        if (!output.Use16Bit()) {
            output.SendChannelValue(ch, RoundEven(v));
        } else if (ch < 256) {
            output.SendChannelValue(2 * ch - 1, CoarseValue(v));
            output.SendChannelValue(2 * ch, FineValue(v));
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
