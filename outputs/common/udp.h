// SPDX-License-Identifier: GPL-3.0-or-later
// A UDP socket that sends to one IPv4 address, for the network plug-ins.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivo::output {

std::optional<in_addr> ParseIpv4(const std::string& text);
// A target the network plug-ins can send to: a valid IPv4 address that is not a multicast group. The
// dialogs and the outputs check with this one function, so both accept the same.
std::optional<in_addr> ParseUnicastIpv4(const std::string& text);
std::string FormatIpv4(in_addr address);
bool IsMulticast(in_addr address);
// 255.255.255.255 or the broadcast address of one of the given interfaces.
bool IsBroadcast(in_addr address, const std::vector<in_addr>& interfaceBroadcasts);
// The broadcast addresses of this machine's interfaces.
std::vector<in_addr> LocalBroadcastAddresses();

class UdpSender {
public:
    struct Target {
        in_addr address{};
        uint16_t port = 0;
        // Set SO_BROADCAST; only when the user asked for a broadcast address.
        bool broadcast = false;
        // For a multicast target: hop limit and the local address of the interface to send on
        // (none: the system's choice).
        int multicastTtl = 1;
        std::optional<in_addr> multicastInterface;
    };

    UdpSender() = default;
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // False with a German reason.
    bool Open(const Target& target, std::string& error);
    bool Send(const uint8_t* data, size_t size, std::string& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    sockaddr_in destination_{};
};

}  // namespace lumivo::output
