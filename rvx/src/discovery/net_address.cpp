/*
 * Converts between address texts, host and port pairs and socket addresses without any name
 * lookup. parseHostPort is the lenient parser and accepts host names; parseEndpoint builds on it
 * but insists on a numeric host and an explicit port, the form that formatEndpoint writes for a
 * numeric address.
 */
#include "discovery/net_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>

namespace rvx::discovery {
namespace {

std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters as in "80x"; empty text and numbers too large for
    // unsigned already come back as errors.
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool plausibleHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        // The colon and percent sign are for unbracketed IPv6 addresses and their zone suffixes.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_' || c == ':' || c == '%';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool isNumericHost(std::string_view host) {
    // inet_pton needs terminated text, which a string_view does not promise.
    std::string text(host);
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool isAnyAddress(std::string_view host) { return host == "0.0.0.0" || host == "::"; }

std::optional<HostPort> parseHostPort(std::string_view text, std::uint16_t default_port) {
    HostPort result;
    result.port = default_port;
    if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // In "[::1]:80" the bracket closes at index 4, so the host is the three characters "::1"
        // and the rest is ":80".
        result.host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return std::nullopt;
            auto port = parsePort(rest.substr(1));
            if (!port) return std::nullopt;
            result.port = *port;
        }
        if (!isNumericHost(result.host)) return std::nullopt;
        return result;
    }
    std::size_t colon = text.rfind(':');
    // Only a single colon separates a port, as in "db:80". With several, as in "fe80::1", the
    // whole text is the host and the default port applies.
    if (colon != std::string_view::npos && text.find(':') == colon) {
        auto port = parsePort(text.substr(colon + 1));
        if (!port) return std::nullopt;
        result.port = *port;
        text = text.substr(0, colon);
    }
    result.host = std::string(text);
    if (!plausibleHostName(result.host) || result.port == 0) return std::nullopt;
    return result;
}

std::optional<HostPort> parseEndpoint(std::string_view text) {
    auto parsed = parseHostPort(text, 0);
    // Port 0 marks a text without a port. The bracketed branch of parseHostPort lets that default
    // through, so "[::1]" is turned down here.
    if (!parsed || parsed->port == 0 || !isNumericHost(parsed->host)) return std::nullopt;
    if (parsed->host.find(':') != std::string::npos && !text.starts_with('[')) return std::nullopt;
    return parsed;
}

std::string formatEndpoint(std::string_view host, std::uint16_t port) {
    std::string text;
    // A colon marks an IPv6 address; without brackets its last group could not be told from the
    // port. "::1" with 7960 gives "[::1]:7960".
    if (host.find(':') != std::string_view::npos) text = "[" + std::string(host) + "]";
    else text = std::string(host);
    return text + ":" + std::to_string(port);
}

std::string numericHost(const sockaddr* address) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, buffer, sizeof buffer);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], buffer, sizeof buffer);
        } else {
            inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
        }
    }
    return buffer;
}

}  // namespace rvx::discovery
