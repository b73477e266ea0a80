// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/statusdisplay.h"

#include "engine/clock.h"
#include "support/functions.h"
#include "support/numbers.h"

#include <algorithm>

namespace lumivo {

// Divides by 1000 in long double so every uint32 time converts exactly, then rounds ties to even
// and clamps. For example, 2500 ms gives 2, 1500 ms gives 2, and 86399500 ms rounds to 86400,
// which the clamp brings back to 86399.
int TimeBarPosition(uint32_t currenttime)
{
    const int64_t pos = RoundEven(static_cast<long double>(currenttime) / 1000.0L);
    return static_cast<int>(std::clamp<int64_t>(pos, 0, TimeBarMax));
}

uint32_t SwatchColor(const TChannelValues& cv)
{
    // Index 0 of the channel values is skipped, so channels 1, 2 and 3 become red, green and blue.
    return MakeColor(static_cast<int32_t>(RoundEven(cv[1])), static_cast<int32_t>(RoundEven(cv[2])),
                     static_cast<int32_t>(RoundEven(cv[3])));
}

// In 16-bit mode each colour takes two DMX channels, so the coarse parts are labelled channels 1,
// 3 and 5. In 8-bit mode they are labelled 1, 2 and 3.
std::string ChannelValueLine1(const TChannelValues& cv, bool use16bit)
{
    const char* names[3] = {"DMX Ch1=", use16bit ? " Ch3=" : " Ch2=", use16bit ? " Ch5=" : " Ch3="};
    std::string line;
    for (int c = 0; c < 3; ++c) line += names[c] + std::to_string(CoarseValue(cv[static_cast<size_t>(c + 1)]));
    return line;
}

std::string ChannelValueLine2(const TChannelValues& cv, bool use16bit)
{
    // Without 16-bit output there are no fine parts, so the second line only shows a placeholder.
    if (!use16bit) return "...";
    const char* names[3] = {"DMX Ch2=", " Ch4=", " Ch6="};
    std::string line;
    for (int c = 0; c < 3; ++c) line += names[c] + std::to_string(FineValue(cv[static_cast<size_t>(c + 1)]));
    return line;
}

// Column x stands for x/297 of the day. With daylength 86400000, column 1 gives 290909 ms. The
// loops stop at column 296, so the end of the day itself is never sampled.
uint32_t PreviewColumnTime(int x, uint32_t daylength)
{
    const long double fraction = static_cast<long double>(x) / static_cast<long double>(PreviewWidth);
    return static_cast<uint32_t>(RoundEven(fraction * static_cast<long double>(daylength)));
}

void CalcPreview(const TTimeEntries& sorted, uint32_t daylength, TPreviewColumns& columns)
{
    for (int x = 0; x < PreviewWidth; ++x)
        columns[static_cast<size_t>(x)] = CalcCurrentColor(sorted, PreviewColumnTime(x, daylength));
}

uint32_t SwatchColor(const TChannelValues& cv, const TLampGroup& group)
{
    int32_t v[3];
    for (size_t k = 0; k < 3; ++k) {
        const uint16_t ch = group[k];
        // Channel numbers outside 1..DMXChannels count as 0 instead of indexing past the value
        // array.
        v[k] = ch >= 1 && ch <= DMXChannels ? static_cast<int32_t>(RoundEven(cv[ch])) : 0;
    }
    return MakeColor(v[0], v[1], v[2]);
}

void CalcPreview(const TTimeEntries& sorted, uint32_t daylength, const TLampGroup& group, TPreviewColumns& columns)
{
    for (int x = 0; x < PreviewWidth; ++x)
        columns[static_cast<size_t>(x)] = CalcGroupColor(sorted, PreviewColumnTime(x, daylength), group);
}

}  // namespace lumivo
