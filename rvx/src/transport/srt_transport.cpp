/*
 * Carries media over SRT in live mode: the sending end listens and the receiving end calls.
 * expect() registers a token with the caller's address, onCaller() checks both during the
 * handshake and notes the admitted socket, acceptLoop() matches that socket once it is connected,
 * and accept() hands it out as a link. The mutex guards the table of expected callers, which these
 * four reach from different threads. A token must be registered before the receiver learns it, or
 * its call is refused.
 */
#include "transport/srt_transport.h"

#include "discovery/net_address.h"
#include "log/limited_line.h"
#include "transport/datagram_framing.h"
#include "transport/transport_choice.h"

#include <srt/access_control.h>
#include <srt/srt.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>

namespace rvx::transport {
namespace {

// Bounds how late acceptLoop() notices stopping_ and accept() notices a cancelled wait.
constexpr int kPollMs = 200;
// A peer silent this long has gone; its receiver's TCP connection ends too.
constexpr int kPeerIdleMs = 5000;
// A send that stays blocked this long fails, and the link's send() then returns false.
constexpr int kSendTimeoutMs = 5000;
// After the latency, time for a last resend to come and go.
constexpr std::chrono::milliseconds kDrainMargin{250};

bool resolve(const std::string& host, std::uint16_t port, sockaddr_storage& out, int& length) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Numeric addresses only, so no name lookup can stall the caller.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    length = static_cast<int>(found->ai_addrlen);
    freeaddrinfo(found);
    return true;
}

// Live mode, with the settings both ends share.
bool configure(int socket, int latency_ms) {
    const int live = SRTT_LIVE;
    const int payload = static_cast<int>(kSrtPayloadBytes);
    const int idle = kPeerIdleMs;
    const int send_timeout = kSendTimeoutMs;
    const bool yes = true;
    // Too-late packet drop lets the receiving side skip a packet that missed its play time instead
    // of holding up all that follow it.
    bool ok = srt_setsockflag(socket, SRTO_TRANSTYPE, &live, sizeof live) == 0 &&
              srt_setsockflag(socket, SRTO_PAYLOADSIZE, &payload, sizeof payload) == 0 &&
              srt_setsockflag(socket, SRTO_PEERIDLETIMEO, &idle, sizeof idle) == 0 &&
              srt_setsockflag(socket, SRTO_SNDTIMEO, &send_timeout, sizeof send_timeout) == 0 &&
              srt_setsockflag(socket, SRTO_TLPKTDROP, &yes, sizeof yes) == 0;
    // The listener passes 0 and keeps SRT's default; the calling end passes its own latency. In
    // the handshake SRT settles on the larger of the two ends' values.
    if (latency_ms > 0) ok = ok && srt_setsockflag(socket, SRTO_LATENCY, &latency_ms, sizeof latency_ms) == 0;
    return ok;
}

// Owns its connected socket. The destructor's body closes it before library_ is destroyed, so SRT
// is still running at the close.
class SrtLink final : public MediaLink {
public:
    SrtLink(int socket, std::uint64_t token) : socket_(socket), token_(token) {}
    ~SrtLink() override { srt_close(socket_); }

    bool send(const Bytes& message) override {
        // Each fragment goes out as one SRT message, cut to the payload size set in configure().
        // The first one that fails ends the send.
        return sendFragmented(message, token_, numbering_, kSrtPayloadBytes,
                              [&](const std::uint8_t* data, std::size_t size) {
                                  return srt_sendmsg2(socket_, reinterpret_cast<const char*>(data),
                                                      static_cast<int>(size), nullptr) != SRT_ERROR;
                              });
    }

    // The receiver plays each message out after the latency both ends agreed; until then lost
    // packets are sent again.
    std::chrono::milliseconds drainTime() const override {
        int latency_ms = 0, peer_latency_ms = 0;
        int length = sizeof latency_ms;
        srt_getsockflag(socket_, SRTO_LATENCY, &latency_ms, &length);
        length = sizeof peer_latency_ms;
        srt_getsockflag(socket_, SRTO_PEERLATENCY, &peer_latency_ms, &length);
        // The larger value is the one that governs: with 134 and 120 ms the link stays open for
        // 134 + 250 = 384 ms.
        return std::chrono::milliseconds(std::max(latency_ms, peer_latency_ms)) + kDrainMargin;
    }

private:
    SrtLibrary library_;
    int socket_;
    std::uint64_t token_;
    MessageNumbering numbering_;
};

class SrtSource final : public MediaSource {
public:
    explicit SrtSource(int socket) : socket_(socket) {}
    ~SrtSource() override { stop(); }

    Result receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& size, int timeout_ms) override {
        if (closed_) return Result::failed;
        // SRT reads a negative timeout as waiting for ever, so the wait is kept to at least 1 ms.
        const int wait = std::max(1, timeout_ms);
        srt_setsockflag(socket_, SRTO_RCVTIMEO, &wait, sizeof wait);
        const int got = srt_recvmsg2(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), nullptr);
        if (got > 0) {
            size = static_cast<std::size_t>(got);
            return Result::datagram;
        }
        if (!closed_ && srt_getlasterror(nullptr) == SRT_EASYNCRCV) return Result::timed_out;
        return Result::failed;
    }

    void stop() override {
        // The exchange lets only the first call close the socket, since stop() may come from
        // another thread and the destructor calls it again. The flag is set before the close, so a
        // receive() woken by it reports failed and not timed_out.
        if (!closed_.exchange(true)) srt_close(socket_);
    }

    // The connection is with the one peer that presented the token: nothing else comes in.
    std::int64_t strayDatagrams() const override { return 0; }

private:
    SrtLibrary library_;
    int socket_;
    std::atomic<bool> closed_{false};
};

}  // namespace

// Eight picture times in milliseconds, rounded up and kept within 120 to 1000. At 30/1 that is
// (8000 + 29) / 30 = 267; at 120/1 it is 67, raised to 120; at 5/1 it is 1600, cut to 1000. An
// unknown rate gives 200.
int srtLatencyMs(int rate_n, int rate_d) {
    if (rate_n <= 0 || rate_d <= 0) return 200;
    const long long eight_frames = (8000LL * rate_d + rate_n - 1) / rate_n;
    return static_cast<int>(std::clamp<long long>(eight_frames, 120, 1000));
}

// SRT counts its startups, so every holder of an SrtLibrary keeps it running until the last one is
// gone.
SrtLibrary::SrtLibrary() { srt_startup(); }
SrtLibrary::~SrtLibrary() { srt_cleanup(); }

// An address that cannot be used is skipped, and one working address is enough. `error` may
// therefore hold text even when a listener is returned; the pointer decides.
std::unique_ptr<SrtListener> SrtListener::open(const std::vector<std::string>& addresses, std::string& error) {
    std::unique_ptr<SrtListener> listener(new SrtListener);
    listener->poll_ = srt_epoll_create();
    for (const std::string& address : addresses) {
        sockaddr_storage bound{};
        int length = 0;
        // Port 0 lets the system pick a free port, which is read back below for the welcome.
        if (!resolve(address, 0, bound, length)) continue;
        const int socket = srt_create_socket();
        if (socket == SRT_INVALID_SOCK) continue;
        const int events = SRT_EPOLL_IN;
        // The callback is set before srt_listen(), so no caller can get in without passing
        // onCaller().
        if (!configure(socket, 0) || srt_bind(socket, reinterpret_cast<sockaddr*>(&bound), length) == SRT_ERROR ||
            srt_listen_callback(socket, &SrtListener::onCaller, listener.get()) == SRT_ERROR ||
            srt_listen(socket, 16) == SRT_ERROR || srt_epoll_add_usock(listener->poll_, socket, &events) == SRT_ERROR) {
            error = std::string("cannot listen for RUDP on ") + address + ": " + srt_getlasterror_str();
            srt_close(socket);
            continue;
        }
        sockaddr_storage local{};
        int local_length = sizeof local;
        srt_getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_length);
        const auto port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                                            : reinterpret_cast<sockaddr_in&>(local).sin_port);
        // Keyed by the address as it was written in the list, so portFor() finds it only under the
        // same text.
        listener->ports_[address] = port;
        listener->listeners_.emplace_back(address, socket);
    }
    if (listener->listeners_.empty()) {
        if (error.empty()) error = "no address to listen for RUDP on";
        return nullptr;
    }
    // Started last: ports_ and listeners_ are complete by now and do not change again, which lets
    // portFor() read without the lock. The raw pointer holds because the destructor joins the
    // thread.
    listener->thread_ = std::thread([l = listener.get()] { l->acceptLoop(); });
    return listener;
}

// The accept thread is joined first, since it still uses the poll and the listening sockets.
// Sockets left in expected_ arrived but were never fetched; those that accept() handed out belong
// to their links and are no longer in the table.
SrtListener::~SrtListener() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    for (const auto& [address, socket] : listeners_) srt_close(socket);
    for (const auto& [token, expected] : expected_)
        if (expected.socket >= 0) srt_close(expected.socket);
    if (poll_ >= 0) srt_epoll_release(poll_);
}

std::uint16_t SrtListener::portFor(const std::string& local_ip) const {
    if (const auto it = ports_.find(local_ip); it != ports_.end()) return it->second;
    // A wildcard listener takes calls on any local address, so its port serves when the exact
    // address has none of its own.
    for (const char* any : {"0.0.0.0", "::"})
        if (const auto it = ports_.find(any); it != ports_.end()) return it->second;
    return 0;
}

// Call with mutex_ held, and use the result only while it is: expect() and accept() can erase the
// entry. An `admitted` socket already set means the token is spent, so each token admits one
// caller.
SrtListener::Expected* SrtListener::claimable(std::string_view stream_id, const std::string& caller_ip) {
    const auto token = parseToken(stream_id);
    const auto it = token ? expected_.find(*token) : expected_.end();
    // An address that could not be read matches nothing, not even a receiver whose address
    // could not be read either.
    if (it == expected_.end() || caller_ip.empty() || it->second.peer_ip != caller_ip || it->second.admitted >= 0 ||
        std::chrono::steady_clock::now() >= it->second.until)
        return nullptr;
    return &it->second;
}

// On SRT's own thread, before the caller's handshake is answered: a caller that is not awaited,
// comes from another address than its TCP connection or presents a token that an earlier caller
// took is refused, so that no stranger ever holds a connection.
int SrtListener::onCaller(void* self, int socket, int, const sockaddr* peer, const char* stream_id) {
    auto* listener = static_cast<SrtListener*>(self);
    const std::string caller_ip = peer ? discovery::numericHost(peer) : std::string();
    std::lock_guard lock(listener->mutex_);
    Expected* expected = listener->claimable(stream_id ? stream_id : "", caller_ip);
    if (!expected) {
        // Sent back to the caller as the reason; the -1 below makes SRT refuse the handshake.
        srt_setrejectreason(socket, SRT_REJX_FORBIDDEN);
        log::limitedLine("refused rudp caller",
                         "rvx: refusing an RUDP caller from " + caller_ip + ": not awaited from there");
        return -1;
    }
    // The same socket number comes back from srt_accept(), and acceptLoop() finds the entry by it.
    expected->admitted = socket;
    return 0;
}

// Takes only the sockets that onCaller let through; any other (one that SRT let in past the
// callback, or one whose wait has ended) is closed.
void SrtListener::acceptLoop() {
    while (!stopping_) {
        SRTSOCKET ready[16];
        int count = 16;
        // A timeout or an error only leads back to the check of stopping_.
        if (srt_epoll_wait(poll_, ready, &count, nullptr, nullptr, kPollMs, nullptr, nullptr, nullptr, nullptr) <= 0)
            continue;
        for (int i = 0; i < std::min(count, 16); ++i) {
            sockaddr_storage peer{};
            int length = sizeof peer;
            const int socket = srt_accept(ready[i], reinterpret_cast<sockaddr*>(&peer), &length);
            if (socket == SRT_INVALID_SOCK) continue;
            std::lock_guard lock(mutex_);
            const auto it = std::find_if(expected_.begin(), expected_.end(),
                                         [&](const auto& entry) { return entry.second.admitted == socket; });
            // No entry remains when accept() gave up, or expect() cleared the token, between the
            // handshake and this point.
            if (it == expected_.end() || it->second.socket >= 0) {
                srt_close(socket);
                continue;
            }
            it->second.socket = socket;
            // Several connections may wait on this one condition, each for its own token, so all
            // are woken and look for themselves.
            arrived_.notify_all();
        }
    }
}

void SrtListener::expect(std::uint64_t token, const std::string& peer_ip,
                         std::chrono::steady_clock::time_point until) {
    std::lock_guard lock(mutex_);
    // Tokens of connections that ended before their caller was awaited.
    const auto now = std::chrono::steady_clock::now();
    // A socket that arrived for an expired token has no other owner, so it is closed along with
    // its entry.
    std::erase_if(expected_, [&](const auto& entry) {
        if (now < entry.second.until) return false;
        if (entry.second.socket >= 0) srt_close(entry.second.socket);
        return true;
    });
    // Neither an admitted nor an arrived socket yet: -1 marks both as empty, and the checks
    // elsewhere test for 0 or more.
    expected_[token] = {peer_ip, until, -1, -1};
}

std::unique_ptr<MediaLink> SrtListener::accept(std::uint64_t token, const std::function<bool()>& cancelled) {
    std::unique_lock lock(mutex_);
    auto it = expected_.find(token);
    // Ends when the caller has arrived, the wait is cancelled, the time is up or the entry is
    // gone. A socket that is already there is handed over even if the time has just run out.
    while (it != expected_.end() && it->second.socket < 0 && !cancelled() &&
           std::chrono::steady_clock::now() < it->second.until) {
        arrived_.wait_for(lock, std::chrono::milliseconds(kPollMs));
        // Looked up afresh, because the wait releases the lock and expect() may have erased the
        // entry meanwhile.
        it = expected_.find(token);
    }
    if (it == expected_.end()) return nullptr;
    const int socket = it->second.socket;
    // Erased before the link is made, so that the link alone closes the socket. If the caller was
    // admitted but not yet accepted, acceptLoop() finds no entry and closes it.
    expected_.erase(it);
    if (socket < 0) return nullptr;
    return std::make_unique<SrtLink>(socket, token);
}

std::unique_ptr<MediaSource> connectSrt(const std::string& sender_ip, std::uint16_t port, std::uint64_t token,
                                        int latency_ms, int timeout_ms, std::string& error) {
    // Keeps SRT running until the SrtSource made at the end holds its own count.
    SrtLibrary library;
    sockaddr_storage to{};
    int length = 0;
    if (port == 0 || !resolve(sender_ip, port, to, length)) {
        error = "no RUDP address for " + sender_ip;
        return nullptr;
    }
    const int socket = srt_create_socket();
    const std::string stream_id = tokenText(token);
    const int connect_timeout = timeout_ms;
    if (socket == SRT_INVALID_SOCK || !configure(socket, latency_ms) ||
        srt_setsockflag(socket, SRTO_STREAMID, stream_id.data(), static_cast<int>(stream_id.size())) == SRT_ERROR ||
        srt_setsockflag(socket, SRTO_CONNTIMEO, &connect_timeout, sizeof connect_timeout) == SRT_ERROR ||
        srt_connect(socket, reinterpret_cast<sockaddr*>(&to), length) == SRT_ERROR) {
        // The text is fetched before srt_close(), which could replace the last error.
        error = std::string("cannot call the sender over RUDP: ") + srt_getlasterror_str();
        if (socket != SRT_INVALID_SOCK) srt_close(socket);
        return nullptr;
    }
    return std::make_unique<SrtSource>(socket);
}

}  // namespace rvx::transport
