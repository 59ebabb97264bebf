// Host and port texts: "host", "host:port", "[v6]:port".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace rvx::discovery {

struct HostPort {
    std::string host;  // a name or a numeric address, without brackets
    std::uint16_t port = 0;

    bool operator==(const HostPort&) const = default;
};

// "host" (port taken from default_port), "host:port", "[v6]" or "[v6]:port"; nothing for a text
// with a bad port, an empty host or characters no host name has.
std::optional<HostPort> parseHostPort(std::string_view text, std::uint16_t default_port);

// A numeric "ip:port" as records carry it; nothing for anything else.
std::optional<HostPort> parseEndpoint(std::string_view text);

// True for a numeric IPv4 or IPv6 address.
bool isNumericHost(std::string_view host);
bool isAnyAddress(std::string_view host);

// "ip:port", with brackets around IPv6 addresses.
std::string formatEndpoint(std::string_view host, std::uint16_t port);

// The numeric host of a socket address; empty for families other than IPv4 and IPv6.
std::string numericHost(const sockaddr* address);

}  // namespace rvx::discovery
