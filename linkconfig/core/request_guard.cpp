/*
 * Decides from a request's headers whether it is refused, and if not, whether it counts as
 * cross-site. Host and Origin go through the same split and name comparison; they differ in what a
 * missing port means. A Referer is first reduced to its origin and then judged like one.
 */
#include "core/request_guard.h"

#include <strings.h>

#include <charconv>

namespace linkconfig {
namespace {

bool isLoopbackName(std::string_view name) {
    return name.size() == 9 && strncasecmp(name.data(), "localhost", 9) == 0;
}

// Splits "name:port" and "[v6]:port"; false when the port is not a number.
bool splitHostPort(std::string_view host, std::string_view& name, int& port) {
    // Stays -1 when the host names no port; the caller tests for that.
    port = -1;
    std::size_t colon = std::string_view::npos;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        // The brackets stay in the name, which is later compared with "[::1]".
        name = host.substr(0, close + 1);
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            colon = close + 1;
        }
    } else {
        colon = host.rfind(':');
        name = host.substr(0, colon);
    }
    if (colon == std::string_view::npos) return !name.empty();
    const std::string_view digits = host.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The whole rest must be a number: "localhost:" and "localhost:90x" both fail.
    return error == std::errc() && end == digits.data() + digits.size() && !name.empty();
}

bool nameAndPortAreOurs(std::string_view host, const ServerAddress& server, bool portRequired) {
    std::string_view name;
    int port = -1;
    if (!splitHostPort(host, name, port)) return false;
    if (port < 0 ? portRequired && server.port != 80 : port != server.port) return false;
    return isLoopbackName(name) || name == "127.0.0.1" || name == "[::1]" ||
           (!server.localAddress.empty() && name == server.localAddress);
}

// "http://host:port" of an address, the part before its path.
std::string_view originOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return address;
    return address.substr(0, address.find_first_of("/?#", scheme + 3));
}

}  // namespace

bool hostIsOurs(std::string_view host, const ServerAddress& server) {
    return nameAndPortAreOurs(host, server, false);
}

bool originIsOurs(std::string_view origin, const ServerAddress& server) {
    static constexpr std::string_view kScheme = "http://";
    if (!origin.starts_with(kScheme)) return false;
    return nameAndPortAreOurs(origin.substr(kScheme.size()), server, true);
}

GuardVerdict checkRequestHeaders(const GuardedHeaders& headers, const ServerAddress& server) {
    // Exactly one Host must be there before `front()` is used below.
    if (headers.host.size() != 1 || headers.contentLength + headers.transferEncoding > 1 || headers.unnamed > 0)
        return {.refusal = 400};
    if (!hostIsOurs(headers.host.front(), server)) return {.refusal = 403};
    if (headers.origin.size() > 1 || headers.referer.size() > 1 || headers.fetchSite.size() > 1)
        return {.crossSite = true};
    // A single Origin settles the matter; the two weaker headers are then not consulted.
    if (headers.origin.size() == 1) return {.crossSite = !originIsOurs(headers.origin.front(), server)};
    // "same-origin" and "none" do not settle it: a foreign Referer still makes the request
    // cross-site.
    if (headers.fetchSite.size() == 1 && headers.fetchSite.front() != "same-origin" && headers.fetchSite.front() != "none")
        return {.crossSite = true};
    if (headers.referer.size() == 1) return {.crossSite = !originIsOurs(originOf(headers.referer.front()), server)};
    return {};
}

}  // namespace linkconfig
