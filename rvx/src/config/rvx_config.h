// The per-user network configuration that the SDK reads at initialisation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rvx {

struct Config {
    std::string machine_name;                    // default: the host name
    std::vector<std::string> send_groups{"public"};
    std::vector<std::string> recv_groups{"public"};
    std::vector<std::string> extra_addresses;    // "host" or "host:port"
    std::string discovery_server;                // "host" or "host:port"; empty: none
    std::string codec_mode{"auto"};
    int codec_quality = 100;
    std::vector<std::string> allowed_adaptors;   // interface names or addresses; empty: all

    bool multicast_send_enable = false;
    bool multicast_recv_enable = true;
    bool unicast_send_enable = true;
    bool unicast_recv_enable = true;
    bool tcp_send_enable = true;
    bool tcp_recv_enable = true;
    bool rudp_send_enable = true;
    bool rudp_recv_enable = true;

    // Discovery mechanisms in use; RVX_DISCOVERY (a comma list of local, dnssd, server,
    // addresses) restricts them.
    bool discovery_local = true;
    bool discovery_dnssd = true;
    bool discovery_server_enabled = true;
    bool discovery_addresses = true;
};

// Defaults, then the JSON text laid over them; a text that does not parse gives the defaults.
Config parseConfig(std::string_view json_text);

// $HOME/.rvx/rvx-config.v1.json (missing or broken: defaults), then RVX_DISCOVERY.
Config loadConfig();

}  // namespace rvx
