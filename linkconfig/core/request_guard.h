// Which requests the server answers at all, and which may change settings.
//
// A page on any web site open in the user's browser can send requests to a port on this machine:
// a Host that is not ours means a DNS-rebinding page, and a foreign Origin a cross-site post.
#pragma once

#include <string>
#include <string_view>

struct ServerAddress {
    std::string localAddress;  // the address the connection arrived on, dotted IPv4
    int port = 0;
};

// A Host of a loopback name (localhost, 127.0.0.1, [::1]) or of the address the connection arrived
// on, with this server's port when it names one.
bool hostIsOurs(std::string_view host, const ServerAddress& server);

// An Origin "http://HOST:PORT" whose host and port pass hostIsOurs; "null" and other schemes do not.
bool originIsOurs(std::string_view origin, const ServerAddress& server);
