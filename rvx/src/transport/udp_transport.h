// Unicast and multicast UDP: the sockets, and the link and source over them. A receiver's UDP
// socket takes datagrams only from the address of the sender it negotiated with; everything
// else is dropped unread and counted.
#pragma once

#include "net/socket.h"
#include "transport/media_link.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace rvx::transport {

// The numeric local address of a connected socket ("" when unknown).
std::string localAddressText(const net::Socket& socket);

// Sends to one receiver: a socket connected to its address and port, datagrams sized to the path.
std::unique_ptr<MediaLink> openUdpLink(const std::string& peer_ip, std::uint16_t port, std::uint64_t token,
                                       std::string& error);

// Sends to a multicast group from the interface of `interface_ip`, with the given TTL and no
// copy looped back to this host. Shared by all the connections that use the group.
std::unique_ptr<MediaLink> openMulticastLink(const std::string& group, std::uint16_t port,
                                             const std::string& interface_ip, int ttl, std::uint64_t token,
                                             std::string& error);

// A UDP socket on `local_ip` with a free port, for a sender at `sender_ip` to send to.
std::unique_ptr<MediaSource> openUdpSource(const std::string& local_ip, const std::string& sender_ip,
                                           std::uint16_t& port, std::string& error);

// Joins the group on the interface of `local_ip`, taking datagrams from `sender_ip` only. The
// group is left when the source goes.
std::unique_ptr<MediaSource> openMulticastSource(const std::string& group, std::uint16_t port,
                                                 const std::string& local_ip, const std::string& sender_ip,
                                                 std::string& error);

}  // namespace rvx::transport
