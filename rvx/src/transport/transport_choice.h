// Which transport carries a connection's pictures and sound: the receiver lists what its switches
// allow, the sender picks by its own switches and a fixed preference. Control (the handshake,
// upstream metadata, tally, camera commands, connection metadata) always stays on the TCP
// connection; so does downstream metadata.
#pragma once

#include "config/rvx_config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rvx::transport {

// The transports that carry pictures and sound. Preferred after the same-host case (which always
// keeps the connection): multicast when another receiver shares the stream, then rudp, udp, tcp,
// and multicast alone only for a receiver that allows nothing else.
enum class Transport { multicast, rudp, udp, tcp };

std::string_view transportName(Transport transport);
std::optional<Transport> transportNamed(std::string_view name);

// True when the comma list (as the handshake carries it) holds `name`.
bool listsName(std::string_view list, std::string_view name);

// The hello's "transports" value: what the receive switches allow. Multicast only when the
// sender's address lies in the receive subnets; nothing but TCP for a sender on this host.
std::string receivableTransports(const Config& config, bool same_host, const std::string& sender_ip);

struct ChoiceFacts {
    bool same_host = false;
    // The connection could be served by the source's one multicast stream: an IPv4 peer that
    // wants full pictures and sound, compressed, and a group could be chosen.
    bool multicast_possible = false;
    // Another receiver of the source on the same adaptor could take the same stream.
    bool multicast_shared = false;
};

// The sender's choice among the hello's list (a missing list means TCP only); nothing when the
// two ends' switches share no transport.
std::optional<Transport> chooseTransport(const Config& config, std::string_view offered, const ChoiceFacts& facts);

// True when `ip` (numeric IPv4) lies in one of the subnets ("a.b.c.d/len", "a.b.c.d/m.m.m.m" or
// a single address); an empty list takes any address.
bool inSubnets(const std::vector<std::string>& subnets, const std::string& ip);

// The multicast group of a source: inside the prefix and mask, the host part from a hash of the
// name (FNV-1a, 32 bits), never the part's all-zero or all-one value. Nothing when the prefix or
// mask is not an IPv4 multicast range.
std::optional<std::string> multicastGroupFor(const std::string& source_name, const std::string& prefix,
                                             const std::string& mask);

// Every multicast stream goes to this UDP port of its group.
inline constexpr std::uint16_t kMulticastPort = 5990;

// A port number in decimal, 1 to 65535; 0 for anything else.
std::uint16_t parsePort(std::string_view text);

// A random 64-bit token that ties a datagram stream to the TCP connection that negotiated it.
std::uint64_t randomToken();
std::string tokenText(std::uint64_t token);
std::optional<std::uint64_t> parseToken(std::string_view text);

}  // namespace rvx::transport
