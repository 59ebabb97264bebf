// The sender's side of transport negotiation: picks each connection's transport from its hello,
// prepares it (a UDP link to the receiver's port, an awaited RUDP caller, or the source's one
// multicast stream on the connection's interface) and names it in the welcome.
#pragma once

#include "config/rvx_config.h"
#include "transport/media_link.h"
#include "transport/srt_transport.h"
#include "transport/transport_choice.h"
#include "wire/messages.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rvx::transport {

struct Negotiation {
    Transport transport = Transport::tcp;
    std::uint64_t token = 0;
    std::unique_ptr<MediaLink> link;  // UDP at once; RUDP once the caller came
};

struct PeerFacts {
    std::string peer_ip;
    std::string local_ip;
    bool same_host = false;
    // Full pictures and sound, compressed: what the multicast stream carries.
    bool wants_multicast_stream = false;
    // Another connection on the same adaptor could share the multicast stream.
    bool multicast_shared = false;
};

class SenderTransports {
public:
    SenderTransports(const Config& config, const std::string& source_name, std::vector<std::string> listen_addresses);
    ~SenderTransports();

    // The pictures' rate, for the RUDP latency budget of later connections.
    void noteFrameRate(int rate_n, int rate_d);

    // Picks and prepares the transport of a connection and adds its keys to the welcome;
    // nothing, with the welcome saying "none", when the two ends share no transport.
    std::optional<Negotiation> negotiate(const wire::Fields& hello, const PeerFacts& peer, wire::Fields& welcome,
                                         std::string& error);

    // The connection could take the source's multicast stream: both ends allow it, and it is a
    // receiver on another IPv4 host that wants what the stream carries.
    bool multicastCandidate(const wire::Fields& hello, const PeerFacts& peer) const;

    // RUDP: waits (after the welcome went out) for the receiver's call with its token.
    bool awaitCaller(Negotiation& negotiation, const std::function<bool()>& cancelled);

    // Sends a message once on the multicast stream of an interface.
    void sendMulticast(const std::string& interface_ip, const Bytes& message);

    const std::optional<std::string>& multicastGroup() const { return group_; }

private:
    // A group was chosen (multicast sending is on) and the peer could be served by it.
    bool multicastPossible(const PeerFacts& peer) const;

    Config config_;
    std::vector<std::string> listen_addresses_;
    std::optional<std::string> group_;
    std::atomic<int> rate_n_{0}, rate_d_{1};

    std::mutex mutex_;
    std::unique_ptr<SrtListener> srt_;
    bool srt_failed_ = false;
    std::uint64_t multicast_token_ = 0;
    // One stream per interface that multicast receivers came through.
    std::map<std::string, std::unique_ptr<MediaLink>> multicast_;
};

}  // namespace rvx::transport
