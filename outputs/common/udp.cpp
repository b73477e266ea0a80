// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/udp.h"

#include "outputs/common/texts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumivo::output {

// inet_pton returns 1 only for a complete dotted-quad IPv4 text, so host names, IPv6 text and an
// empty string all give nullopt.
std::optional<in_addr> ParseIpv4(const std::string& text)
{
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

std::optional<in_addr> ParseUnicastIpv4(const std::string& text)
{
    const std::optional<in_addr> address = ParseIpv4(text);
    if (!address || IsMulticast(*address))
        return std::nullopt;
    return address;
}

std::string FormatIpv4(in_addr address)
{
    // The buffer is zeroed, so if inet_ntop fails the result is an empty string rather than
    // garbage.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

bool IsMulticast(in_addr address)
{
    return IN_MULTICAST(ntohl(address.s_addr));
}

bool IsBroadcast(in_addr address, const std::vector<in_addr>& interfaceBroadcasts)
{
    // The limited broadcast address counts whatever interfaces are given, including an empty list.
    if (address.s_addr == htonl(INADDR_BROADCAST))
        return true;
    for (const in_addr& broadcast : interfaceBroadcasts)
        if (broadcast.s_addr == address.s_addr)
            return true;
    return false;
}

std::vector<in_addr> LocalBroadcastAddresses()
{
    std::vector<in_addr> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Entries without an address, non-IPv4 entries and interfaces without the broadcast flag
        // or a broadcast address are skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_BROADCAST) ||
            !entry->ifa_broadaddr)
            continue;
        result.push_back(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr);
    }
    // The addresses were copied out by value, so the list can be freed before returning.
    freeifaddrs(list);
    return result;
}

UdpSender::~UdpSender()
{
    Close();
}

bool UdpSender::Open(const Target& target, std::string& error)
{
    // Reopening first drops any earlier socket, so a new target never leaks the old descriptor;
    // after a failed Open the sender stays closed.
    Close();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "UDP-Socket konnte nicht angelegt werden: " + ErrnoText(errno);
        return false;
    }
    const int on = 1;
    // Without SO_BROADCAST the kernel refuses datagrams to a broadcast address, so the option is
    // set only for such targets.
    if (target.broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        error = "Broadcast konnte nicht eingeschaltet werden: " + ErrnoText(errno);
        ::close(fd);
        return false;
    }
    if (IsMulticast(target.address)) {
        // IP_MULTICAST_TTL is given as one byte here, so the int is narrowed before the call.
        const unsigned char ttl = static_cast<unsigned char>(target.multicastTtl);
        if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
            error = "Multicast-TTL konnte nicht gesetzt werden: " + ErrnoText(errno);
            ::close(fd);
            return false;
        }
        if (target.multicastInterface &&
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &*target.multicastInterface, sizeof(in_addr)) != 0) {
            error = "Die Netzwerkschnittstelle " + FormatIpv4(*target.multicastInterface) +
                    " kann nicht für Multicast benutzt werden: " + ErrnoText(errno);
            ::close(fd);
            return false;
        }
    }
    // fd_ is stored only after every option succeeded; each failure path above closes its own
    // descriptor instead.
    fd_ = fd;
    destination_ = sockaddr_in{};
    destination_.sin_family = AF_INET;
    destination_.sin_port = htons(target.port);
    destination_.sin_addr = target.address;
    return true;
}

bool UdpSender::Send(const uint8_t* data, size_t size, std::string& error)
{
    if (fd_ < 0) {
        error = "UDP-Socket ist nicht geöffnet";
        return false;
    }
    // The socket is not connected, so the destination goes with every datagram; MSG_NOSIGNAL keeps
    // a send error from raising a signal.
    const ssize_t sent = sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination_),
                                sizeof destination_);
    // A short count with no errno is reported as "unvollständig" rather than as an errno text.
    if (sent == static_cast<ssize_t>(size))
        return true;
    error = "Senden an " + FormatIpv4(destination_.sin_addr) + ":" + std::to_string(ntohs(destination_.sin_port)) +
            " fehlgeschlagen: " + (sent < 0 ? ErrnoText(errno) : std::string("unvollständig"));
    return false;
}

void UdpSender::Close()
{
    // Close can be called any number of times; -1 is what IsOpen and Send take as closed.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace lumivo::output
