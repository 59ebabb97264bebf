// Reliable UDP on libsrt in live mode: the sender listens, each receiver calls it with the token
// its TCP connection was given as the stream id, and the listener takes a caller only when that
// token is awaited from that very address, and only the first caller that presents it.
// Retransmission works within a latency budget set from the frame rate; what misses it is
// dropped by SRT and shows as a lost frame.
#pragma once

#include "transport/media_link.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sockaddr;

namespace rvx::transport {

// SRT's payload in live mode: one message per UDP packet.
inline constexpr std::size_t kSrtPayloadBytes = 1316;

// The latency budget for a stream at rate_n/rate_d frames a second (0/1 unknown): eight frames,
// room for several rounds of retransmission on a lossy link, and never under 120 ms nor over a
// second.
int srtLatencyMs(int rate_n, int rate_d);

// Keeps libsrt started while any of its users lives.
class SrtLibrary {
public:
    SrtLibrary();
    ~SrtLibrary();
    SrtLibrary(const SrtLibrary&) = delete;
    SrtLibrary& operator=(const SrtLibrary&) = delete;
};

class SrtListener {
public:
    // Listens on each address (numeric, "0.0.0.0" for all), on ports of the system's choice.
    static std::unique_ptr<SrtListener> open(const std::vector<std::string>& addresses, std::string& error);
    ~SrtListener();
    SrtListener(const SrtListener&) = delete;
    SrtListener& operator=(const SrtListener&) = delete;

    // The port on which a receiver that reached the TCP listener at `local_ip` calls; 0: none.
    std::uint16_t portFor(const std::string& local_ip) const;

    // Awaits a caller from `peer_ip` with `token` from now until `until`: called before the
    // receiver learns the token, so that however fast it calls, it is expected. Entries whose
    // time is over are dropped by later calls.
    void expect(std::uint64_t token, const std::string& peer_ip, std::chrono::steady_clock::time_point until);
    // Waits for the caller of an expected `token`, until its time is over or until `cancelled()`
    // says so; the link to it, or nothing. The token is no longer expected afterwards.
    std::unique_ptr<MediaLink> accept(std::uint64_t token, const std::function<bool()>& cancelled);

private:
    struct Expected {
        std::string peer_ip;
        std::chrono::steady_clock::time_point until;
        int admitted = -1;  // the one caller let through SRT's handshake with the token
        int socket = -1;    // that caller's socket, once accepted
    };

    SrtListener() = default;
    static int onCaller(void* self, int socket, int version, const sockaddr* peer, const char* stream_id);
    // The awaited entry that a caller from `caller_ip` with `stream_id` may take: none when the
    // token is unknown, awaited from elsewhere or taken by an earlier caller. Under mutex_.
    Expected* claimable(std::string_view stream_id, const std::string& caller_ip);
    void acceptLoop();

    SrtLibrary library_;
    std::vector<std::pair<std::string, int>> listeners_;  // address, SRT socket
    std::map<std::string, std::uint16_t> ports_;
    int poll_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::uint64_t, Expected> expected_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Calls a sender's listener with the token as the stream id; nothing when it does not answer
// within the time-out.
std::unique_ptr<MediaSource> connectSrt(const std::string& sender_ip, std::uint16_t port, std::uint64_t token,
                                        int latency_ms, int timeout_ms, std::string& error);

}  // namespace rvx::transport
