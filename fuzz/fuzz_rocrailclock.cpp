// SPDX-License-Identifier: GPL-3.0-or-later
// Rocrail's framed XML stream: the messages do not depend on how the bytes are cut into
// pieces, and each is a reading within range or a rejection with a reason.
#include "fuzz/clockcheck.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // The first byte chooses the piece size, the rest is the stream.
    const std::size_t piece = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    lumivo::TRocrailStream whole, pieces;
    const std::vector<lumivo::TClockMessage> a = whole.Feed(stream);
    std::vector<lumivo::TClockMessage> b;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        for (auto& m : pieces.Feed(stream.substr(at, piece))) b.push_back(std::move(m));
    for (const auto& m : a) lumivo::CheckClockMessage(m, "rocrail");
    // Noise is told when it outgrows the header's room, which depends on the pieces; the
    // readings and what was ignored do not.
    std::vector<const lumivo::TClockMessage*> ra, rb;
    for (const auto& m : a)
        if (m.kind != lumivo::TClockMessage::Kind::Rejected || m.reason.rfind("Kein Kopf", 0) != 0) ra.push_back(&m);
    for (const auto& m : b)
        if (m.kind != lumivo::TClockMessage::Kind::Rejected || m.reason.rfind("Kein Kopf", 0) != 0) rb.push_back(&m);
    if (ra.size() != rb.size()) {
        std::fprintf(stderr, "whole: %zu messages, in pieces of %zu: %zu\n", ra.size(), piece, rb.size());
        std::abort();
    }
    for (std::size_t i = 0; i < ra.size(); ++i)
        if (ra[i]->kind != rb[i]->kind || ra[i]->reading != rb[i]->reading || ra[i]->reason != rb[i]->reason) {
            std::fprintf(stderr, "message %zu differs in pieces of %zu\n", i, piece);
            std::abort();
        }
    lumivo::CheckClockMessage(lumivo::ParseRocrailClock(stream), "rocrail element");
    return 0;
}
