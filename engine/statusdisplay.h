// SPDX-License-Identifier: GPL-3.0-or-later
// What the 100 ms refresh shows: texts, the time bar position, the swatch and the preview.
#pragma once

#include "engine/sceneeval.h"
#include "schedule/timeentry.h"

#include <array>
#include <cstdint>
#include <string>

namespace lumivo {

inline constexpr int PreviewWidth = 297;
inline constexpr int PreviewHeight = 33;
inline constexpr int TimeBarMax = 86399;

using TPreviewColumns = std::array<uint32_t, PreviewWidth>;

// Round(currenttime / 1000), ties to even, limited to 0..TimeBarMax.
int TimeBarPosition(uint32_t currenttime);
// MakeColor(Round(R), Round(G), Round(B)) of channels 1..3.
uint32_t SwatchColor(const TChannelValues& channelvalue);
// The two channel value lines for channels 1..3 (R, G, B) in 8-bit or 16-bit form.
std::string ChannelValueLine1(const TChannelValues& channelvalue, bool use16bit);
std::string ChannelValueLine2(const TChannelValues& channelvalue, bool use16bit);
// The time of day that preview column x stands for: Round(x / 297 * daylength).
uint32_t PreviewColumnTime(int x, uint32_t daylength);
// The colour of every preview column. Allocates nothing.
void CalcPreview(const TTimeEntries& sorted, uint32_t daylength, TPreviewColumns& columns);

// The swatch and the preview for one lamp group: channels group[0..2] as red, green, blue.
// With DefaultLampGroup they are the same as the two above.
uint32_t SwatchColor(const TChannelValues& channelvalue, const TLampGroup& group);
void CalcPreview(const TTimeEntries& sorted, uint32_t daylength, const TLampGroup& group, TPreviewColumns& columns);

}  // namespace lumivo
