/*
 * Walks down the transports both ends allow until one can be prepared, and writes what the
 * receiver needs for it into the welcome. UDP and multicast links are opened during negotiate();
 * for RUDP only the token is registered there, and awaitCaller() fetches the link after the
 * welcome has gone out. One mutex guards the RUDP listener and the multicast links, which are
 * created on first use and shared by later connections.
 */
#include "transport/sender_transports.h"

#include "log/limited_line.h"
#include "transport/udp_transport.h"

#include <chrono>
#include <cstdio>

namespace rvx::transport {
namespace {

// The receiver calls at once after the welcome; a caller later than this is not coming.
constexpr auto kCallerTime = std::chrono::seconds(5);

// Goes by the text alone: a colon means IPv6, so an IPv4 address written in its IPv6-mapped form
// does not count as IPv4 here.
bool isIpv4(const std::string& ip) { return ip.find(':') == std::string::npos && !ip.empty(); }

// A hello without the list speaks TCP only.
std::string_view offeredTransports(const wire::Fields& hello) {
    const auto offered = hello.find("transports");
    // The view points into `hello`, so it holds only while that map is left unchanged.
    return offered == hello.end() ? std::string_view("tcp") : std::string_view(offered->second);
}

}  // namespace

SenderTransports::SenderTransports(const Config& config, const std::string& source_name,
                                   std::vector<std::string> listen_addresses)
    : config_(config), listen_addresses_(std::move(listen_addresses)) {
    if (config_.multicast_send_enable) {
        group_ = multicastGroupFor(source_name, config_.multicast_prefix, config_.multicast_mask);
        // Without a group multicastPossible() is false for every peer, so a bad prefix or mask
        // costs multicast alone and the other transports stay open.
        if (!group_) {
            std::fprintf(stderr, "rvx: multicast prefix %s and mask %s are no IPv4 multicast range; no multicast\n",
                         config_.multicast_prefix.c_str(), config_.multicast_mask.c_str());
        }
    }
}

SenderTransports::~SenderTransports() = default;

void SenderTransports::noteFrameRate(int rate_n, int rate_d) {
    rate_n_ = rate_n;
    rate_d_ = rate_d;
}

std::optional<Negotiation> SenderTransports::negotiate(const wire::Fields& hello, const PeerFacts& peer,
                                                       wire::Fields& welcome, std::string& error) {
    ChoiceFacts facts;
    facts.same_host = peer.same_host;
    facts.multicast_possible = multicastPossible(peer);
    facts.multicast_shared = peer.multicast_shared;
    const std::string_view list = offeredTransports(hello);
    // A transport that cannot be set up here gives way to the next one that both ends allow.
    Config allowed = config_;
    // Each failed attempt switches its own transport off, in `allowed` or in `facts`, before the
    // next choice; without that the same one would be chosen again without end. Welcome keys are
    // written only once a transport is ready, so a failed attempt leaves none behind for the one
    // that follows.
    while (const auto choice = chooseTransport(allowed, list, facts)) {
        Negotiation n;
        n.transport = *choice;
        bool ready = false;
        switch (*choice) {
        case Transport::tcp:
            ready = true;
            break;
        case Transport::udp:
            n.token = randomToken();
            n.link = openUdpLink(peer.peer_ip, parsePort(hello.contains("udp-port") ? hello.at("udp-port") : ""), n.token, error);
            ready = n.link != nullptr;
            if (ready) welcome["token"] = tokenText(n.token);
            allowed.unicast_send_enable = false;
            break;
        case Transport::rudp: {
            std::lock_guard lock(mutex_);
            // The listener is opened for the first connection that needs it and then kept. A
            // failure is remembered as well, so later connections pass over RUDP without trying to
            // listen again.
            if (!srt_ && !srt_failed_) {
                srt_ = SrtListener::open(listen_addresses_, error);
                srt_failed_ = srt_ == nullptr;
                if (srt_failed_) std::fprintf(stderr, "rvx: %s; no RUDP\n", error.c_str());
            }
            // Port 0 stands for no listener or none that covers this local address; RUDP is then
            // skipped.
            const std::uint16_t port = srt_ ? srt_->portFor(peer.local_ip) : 0;
            if (port != 0) {
                n.token = randomToken();
                // The token is registered before the welcome that carries it is sent, so the
                // receiver cannot call before it is awaited. The link stays empty until
                // awaitCaller().
                srt_->expect(n.token, peer.peer_ip, std::chrono::steady_clock::now() + kCallerTime);
                welcome["token"] = tokenText(n.token);
                welcome["media-port"] = std::to_string(port);
                // At 60 pictures a second this gives 134 ms; before any rate is noted, 200 ms.
                welcome["latency-ms"] = std::to_string(srtLatencyMs(rate_n_, rate_d_));
                ready = true;
            }
            allowed.rudp_send_enable = false;
            break;
        }
        case Transport::multicast: {
            std::lock_guard lock(mutex_);
            auto& link = multicast_[peer.local_ip];
            // One token serves the multicast streams of all interfaces; 0 means that none has been
            // drawn yet.
            if (!multicast_token_) multicast_token_ = randomToken();
            if (!link) {
                link = openMulticastLink(*group_, kMulticastPort, peer.local_ip, config_.multicast_ttl,
                                         multicast_token_, error);
                if (!link) log::limitedLine("no multicast", "rvx: " + error);
            }
            if (link) {
                n.token = multicast_token_;
                welcome["token"] = tokenText(n.token);
                welcome["group"] = *group_ + ":" + std::to_string(kMulticastPort);
                ready = true;
            } else {
                // Takes out the empty entry that the lookup above created, so the map keeps open
                // links only and a later connection tries again.
                multicast_.erase(peer.local_ip);
            }
            facts.multicast_possible = false;
            break;
        }
        }
        if (ready) {
            welcome["transport"] = std::string(transportName(*choice));
            return n;
        }
        if (*choice == Transport::tcp) break;
    }
    welcome["transport"] = "none";
    // A reason left by a failed attempt says more than this general one, so it is kept.
    if (error.empty()) error = "the receiver's transports and this sender's switches share none";
    return std::nullopt;
}

bool SenderTransports::multicastPossible(const PeerFacts& peer) const {
    return group_.has_value() && peer.wants_multicast_stream && isIpv4(peer.peer_ip) && isIpv4(peer.local_ip);
}

bool SenderTransports::multicastCandidate(const wire::Fields& hello, const PeerFacts& peer) const {
    // Tells only that multicast is open to this peer; negotiate() may still settle on another
    // transport.
    return !peer.same_host && multicastPossible(peer) && listsName(offeredTransports(hello), "multicast");
}

bool SenderTransports::awaitCaller(Negotiation& negotiation, const std::function<bool()>& cancelled) {
    // The other transports have no caller to wait for: negotiate() has finished with them.
    if (negotiation.transport != Transport::rudp) return true;
    SrtListener* listener = nullptr;
    {
        // The lock covers only the reading of the pointer: the wait can last seconds and would
        // hold up other negotiations and sendMulticast(). The pointer stays good because srt_ is
        // never replaced once set.
        std::lock_guard lock(mutex_);
        listener = srt_.get();
    }
    if (!listener) return false;
    negotiation.link = listener->accept(negotiation.token, cancelled);
    return negotiation.link != nullptr;
}

void SenderTransports::sendMulticast(const std::string& interface_ip, const Bytes& message) {
    // Held through the send, so that two threads cannot mix the datagrams and numbers of their
    // messages in one stream. An interface without a link sends nothing.
    std::lock_guard lock(mutex_);
    if (const auto it = multicast_.find(interface_ip); it != multicast_.end() && it->second) it->second->send(message);
}

}  // namespace rvx::transport
