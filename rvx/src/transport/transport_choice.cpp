/*
 * Turns switches, subnets and offered names into the transport for one connection. The receiving
 * side builds its list with receivableTransports; the sending side hands that list to
 * chooseTransport, which walks a fixed preference table and takes the first entry that is
 * possible, enabled and offered. Addresses are compared as 32-bit numbers in host byte order,
 * which ipv4 and ipv4Text convert from and to text. Malformed text gives an empty result or 0. No
 * state is kept between calls.
 */
#include "transport/transport_choice.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <charconv>
#include <cstdio>

namespace rvx::transport {
namespace {

// One receiver alone gains nothing from the group and loses what RUDP would have sent again.
constexpr Transport kShared[] = {Transport::multicast, Transport::rudp, Transport::udp, Transport::tcp};
constexpr Transport kAlone[] = {Transport::rudp, Transport::udp, Transport::tcp, Transport::multicast};

// Dotted-quad IPv4 only: host names and IPv6 texts give nothing. Host byte order lets callers mask
// and shift the result directly.
std::optional<std::uint32_t> ipv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

std::string ipv4Text(std::uint32_t value) {
    in_addr address{htonl(value)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

bool sendAllowed(const Config& config, Transport transport) {
    switch (transport) {
    case Transport::multicast: return config.multicast_send_enable;
    case Transport::rudp: return config.rudp_send_enable;
    case Transport::udp: return config.unicast_send_enable;
    case Transport::tcp: return config.tcp_send_enable;
    }
    return false;
}

// A subnet's network and mask; nothing for a text that is neither form.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parseSubnet(const std::string& text) {
    const auto slash = text.find('/');
    const auto network = ipv4(text.substr(0, slash));
    if (!network) return std::nullopt;
    if (slash == std::string::npos) return std::pair{*network, 0xffffffffu};
    const std::string rest = text.substr(slash + 1);
    if (const auto mask = ipv4(rest)) return std::pair{*network & *mask, *mask};
    unsigned bits = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), bits);
    if (error != std::errc() || end != rest.data() + rest.size() || rest.empty() || bits > 32) return std::nullopt;
    // Shifting a 32-bit value by 32 is undefined, so length 0 gets its mask separately; 24 gives
    // 0xffffff00.
    const std::uint32_t mask = bits == 0 ? 0 : 0xffffffffu << (32 - bits);
    return std::pair{*network & mask, mask};
}

}  // namespace

// Entries are compared whole and untrimmed: "rudp" does not satisfy a search for "udp", and " tcp"
// is not "tcp". An empty list holds nothing.
bool listsName(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string_view transportName(Transport transport) {
    switch (transport) {
    case Transport::multicast: return "multicast";
    case Transport::rudp: return "rudp";
    case Transport::udp: return "udp";
    case Transport::tcp: return "tcp";
    }
    return "tcp";
}

// Either preference table would do here, since both hold every transport; a new transport must be
// added to both.
std::optional<Transport> transportNamed(std::string_view name) {
    for (const Transport t : kShared)
        if (transportName(t) == name) return t;
    return std::nullopt;
}

std::string receivableTransports(const Config& config, bool same_host, const std::string& sender_ip) {
    std::string list;
    auto add = [&](Transport t) {
        if (!list.empty()) list += ',';
        list += transportName(t);
    };
    // The address is checked for IPv4 separately because inSubnets accepts any text when the
    // subnet list is empty.
    if (!same_host && config.multicast_recv_enable && ipv4(sender_ip) &&
        inSubnets(config.multicast_recv_subnets, sender_ip))
        add(Transport::multicast);
    if (!same_host && config.rudp_recv_enable) add(Transport::rudp);
    if (!same_host && config.unicast_recv_enable) add(Transport::udp);
    // For a sender on this host "tcp" is listed even with the TCP receive switch off, so the list
    // is never empty there.
    if (same_host || config.tcp_recv_enable) add(Transport::tcp);
    return list;
}

std::optional<Transport> chooseTransport(const Config& config, std::string_view offered, const ChoiceFacts& facts) {
    // Receivers on this host keep the connection itself: shared memory or loopback TCP.
    if (facts.same_host) return Transport::tcp;
    // With every switch on and "multicast,rudp,tcp" offered, a shared stream that can be multicast
    // gives multicast, a lone receiver rudp. The order of the offered list has no influence.
    for (const Transport t : facts.multicast_shared ? kShared : kAlone) {
        if (t == Transport::multicast && !facts.multicast_possible) continue;
        if (sendAllowed(config, t) && listsName(offered, transportName(t))) return t;
    }
    return std::nullopt;
}

bool inSubnets(const std::vector<std::string>& subnets, const std::string& ip) {
    if (subnets.empty()) return true;
    const auto address = ipv4(ip);
    if (!address) return false;
    // An entry that cannot be parsed matches nothing, but unlike an empty list it still restricts:
    // a list of such entries alone refuses every address.
    for (const std::string& text : subnets) {
        const auto subnet = parseSubnet(text);
        if (subnet && (*address & subnet->second) == subnet->first) return true;
    }
    return false;
}

std::optional<std::string> multicastGroupFor(const std::string& source_name, const std::string& prefix,
                                             const std::string& mask) {
    const auto network = ipv4(prefix);
    const auto netmask = ipv4(mask);
    if (!network || !netmask) return std::nullopt;
    // A mask is ones then zeros, and the range lies inside 224.0.0.0/4.
    const std::uint32_t host_bits = ~*netmask;
    if ((host_bits & (host_bits + 1)) != 0 || (*netmask & 0xf0000000u) != 0xf0000000u) return std::nullopt;
    const std::uint32_t base = *network & *netmask;
    if ((base & 0xf0000000u) != 0xe0000000u) return std::nullopt;
    std::uint32_t hash = 2166136261u;
    // The bytes are taken as unsigned so that those above 0x7f hash alike whether char is signed
    // or not. The same name always gives the same group; two names may share one.
    for (const unsigned char c : source_name) hash = (hash ^ c) * 16777619u;
    std::uint32_t host = hash & host_bits;
    if (host_bits >= 3) {
        // Neither the range's first address nor its last.
        host = 1 + hash % (host_bits - 1);
    }
    return ipv4Text(base | host);
}

// The whole text must be digits: "5990x", " 5990" and "-1" all give 0, as do an empty text and
// 70000.
std::uint16_t parsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > 65535) return 0;
    return static_cast<std::uint16_t>(value);
}

std::uint64_t randomToken() {
    std::uint64_t token = 0;
    // Zero is kept out because parseToken refuses it. A failed or short getrandom also resets the
    // token, so partly filled bytes are never returned.
    while (token == 0) {
        if (getrandom(&token, sizeof token, 0) != sizeof token) token = 0;
    }
    return token;
}

std::string tokenText(std::uint64_t token) {
    // Sixteen digits and the terminator; leading zeros are kept because parseToken insists on
    // exactly sixteen characters.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(token));
    return text;
}

std::optional<std::uint64_t> parseToken(std::string_view text) {
    std::uint64_t value = 0;
    if (text.size() != 16) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

}  // namespace rvx::transport
