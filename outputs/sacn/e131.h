// SPDX-License-Identifier: GPL-3.0-or-later
// The data packet of ANSI E1.31 (Streaming ACN), with its root, framing and DMP layers.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivo::output {

constexpr uint16_t kE131Port = 5568;
constexpr int kE131MinUniverse = 1;
constexpr int kE131MaxUniverse = 63999;
constexpr uint8_t kE131DefaultPriority = 100;
constexpr uint8_t kE131OptionStreamTerminated = 0x40;
constexpr int kE131HeaderSize = 126;  // up to and including the DMX start code

using Cid = std::array<uint8_t, 16>;

struct E131Source {
    Cid cid{};
    std::string name;  // at most 63 bytes are sent
    uint8_t priority = kE131DefaultPriority;
};

// channels holds count bytes (1..512) after the start code 0.
std::vector<uint8_t> BuildE131Data(const E131Source& source, uint16_t universe, uint8_t sequence, uint8_t options,
                                   const uint8_t* channels, int count);
// 239.255.<high byte>.<low byte> of the universe.
in_addr E131MulticastGroup(uint16_t universe);

// A random (version 4) UUID.
Cid NewRandomCid();
std::string FormatCid(const Cid& cid);
// Accepts the text FormatCid writes (with or without dashes, any case).
std::optional<Cid> ParseCid(const std::string& text);

}  // namespace lumivo::output
