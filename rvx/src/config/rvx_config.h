// The per-user network configuration that the SDK reads at initialisation.
#pragma once

#include "config/settings_schema.h"
#include "config/text_lists.h"

#include <string>
#include <string_view>
#include <vector>

namespace rvx {

// The defaults are those of the settings schema, but for the machine name.
struct Config {
    std::string machine_name;                    // default: the host name
    std::vector<std::string> send_groups = splitList(setting("SENDGROUPS").textDefault);
    std::vector<std::string> recv_groups = splitList(setting("RECVGROUPS").textDefault);
    std::vector<std::string> extra_addresses = splitList(setting("IPS").textDefault);  // "host" or "host:port"
    std::string discovery_server{setting("DISCOVERY").textDefault};  // "host" or "host:port"; empty: none
    std::string codec_mode{setting("CODECMODE").textDefault};
    int codec_quality = setting("CODECQUALITY").numberDefault;
    std::vector<std::string> allowed_adaptors = splitList(setting("ALLOWEDNICS").textDefault);  // names or addresses; empty: all

    bool multicast_send_enable = setting("MCASTSENDENABLE").numberDefault != 0;
    bool multicast_recv_enable = setting("MCASTRECVENABLE").numberDefault != 0;
    bool unicast_send_enable = setting("UNICASTSENDENABLE").numberDefault != 0;
    bool unicast_recv_enable = setting("UNICASTRECVENABLE").numberDefault != 0;
    bool tcp_send_enable = setting("TCPSENDENABLE").numberDefault != 0;
    bool tcp_recv_enable = setting("TCPRECVENABLE").numberDefault != 0;
    bool rudp_send_enable = setting("RUDPSENDENABLE").numberDefault != 0;
    bool rudp_recv_enable = setting("RUDPRECVENABLE").numberDefault != 0;
    // Where a multicast sender picks its group, and how far its datagrams go.
    std::string multicast_prefix{setting("MCASTPREFIX").textDefault};
    std::string multicast_mask{setting("MCASTMASK").textDefault};
    int multicast_ttl = setting("MCASTTTL").numberDefault;
    // Senders whose multicast a receiver joins: "a.b.c.d/len" or single addresses; empty: any.
    std::vector<std::string> multicast_recv_subnets = splitList(setting("MCASTRECVSUBNETS").textDefault);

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
