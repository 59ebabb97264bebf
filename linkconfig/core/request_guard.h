// Which requests the server answers at all, and which may change settings.
//
// A page on any web site open in the user's browser can send requests to a port on this machine:
// a Host that is not ours means a DNS-rebinding page, and a foreign Origin a cross-site post. The
// checks read the headers as the HTTP parser found them; one that cannot decide refuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linkconfig {

struct ServerAddress {
    std::string localAddress;  // the address the connection arrived on, dotted IPv4
    int port = 0;
};

// A Host of a loopback name (localhost, 127.0.0.1, [::1]) or of the address the connection arrived
// on, with this server's port when it names one.
bool hostIsOurs(std::string_view host, const ServerAddress& server);

// An Origin "http://HOST:PORT" whose host and port pass hostIsOurs; "null" and other schemes do not.
bool originIsOurs(std::string_view origin, const ServerAddress& server);

// Every value of the headers the guard reads, in the order they came (a header may repeat).
struct GuardedHeaders {
    std::vector<std::string> host;
    std::vector<std::string> origin;
    std::vector<std::string> referer;
    std::vector<std::string> fetchSite;  // Sec-Fetch-Site
    int contentLength = 0;               // how many Content-Length headers
    int transferEncoding = 0;            // how many Transfer-Encoding headers
    int unnamed = 0;                     // header lines without a name (": value")
};

struct GuardVerdict {
    int refusal = 0;         // 0, or the status to refuse the request with
    bool crossSite = false;  // may read pages, may change nothing
};

// A missing or repeated Host is refused (400), a foreign one too (403), and so is a body length
// that two headers could give differently, or a header without a name (400). A request is cross-site when its Origin is not ours, when it has
// more than one, or, without an Origin, when the browser's Sec-Fetch-Site or the Referer says it
// comes from another site. Programs such as curl send none of these and may post.
GuardVerdict checkRequestHeaders(const GuardedHeaders& headers, const ServerAddress& server);

}  // namespace linkconfig
