/*
 * Answers source queries over TCP from a worker thread, and holds the client side that asks such a
 * directory. The worker tries to bind the listen addresses, accepts connections and passes them to
 * DirectoryConnections, which is given sourcesReply to build an answer from the local records.
 * joinHostDirectory shares one worker between callers with equal address lists for as long as one
 * of them keeps the pointer. queryHostDirectory sends one JSON line, reads one back and turns it
 * into records.
 */
#include "discovery/host_directory.h"

#include "discovery/directory_connections.h"
#include "discovery/local_discovery.h"
#include "discovery/socket_io.h"
#include "discovery/worker_thread.h"
#include "log/limited_line.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace rvx::discovery {
namespace {

using nlohmann::json;

constexpr auto kRetryBindInterval = std::chrono::milliseconds(1000);
// Accepted per listener and wake-up, so that a flood of connections cannot hold the loop.
constexpr int kAcceptsPerWakeUp = 64;
// Out of descriptors, a listener stays readable: the listeners are left alone for this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(1000);

std::string sourcesReply(int fd) {
    // The records are built anew from the registry for each reply and addressed by the host
    // derived from this connection, so two finders may see different addresses for one sender.
    json reply{{"v", kProtocolVersion},
               {"op", "sources"},
               {"sources", recordsToJson(localSourceRecords(localHost(fd)))}};
    return reply.dump() + "\n";
}

// Takes the connections waiting on the listener; false when out of descriptors.
bool acceptWaiting(int listener, DirectoryConnections& connections, std::chrono::steady_clock::time_point now) {
    for (int accepted = 0; accepted < kAcceptsPerWakeUp; ++accepted) {
        Socket connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection.valid()) {
            // Other errors count as done for now, above all EAGAIN once the queue is empty; poll
            // reports the listener again when more arrives.
            if (!outOfDescriptors(errno)) return true;
            log::limitedLine("host directory accept", std::string("rvx: host directory: cannot accept: ") +
                                                          std::strerror(errno) + "; retrying in a second");
            return false;
        }
        connections.add(std::move(connection), now);
    }
    return true;
}

class HostDirectory final : public Publication {
public:
    explicit HostDirectory(std::vector<std::string> hosts)
        : hosts_(std::move(hosts)), worker_([this](WorkerThread& self) { run(self); }) {}

private:
    void run(WorkerThread& self) {
        std::vector<Socket> listeners(hosts_.size());
        DirectoryConnections connections(sourcesReply);
        const std::uint16_t port = directoryPort();
        // The clock's epoch lies far enough back that the first pass binds at once instead of
        // waiting out the interval.
        auto lastBindAttempt = std::chrono::steady_clock::time_point();
        auto acceptPausedUntil = std::chrono::steady_clock::time_point();
        while (!self.stopping()) {
            auto now = std::chrono::steady_clock::now();
            if (now - lastBindAttempt >= kRetryBindInterval) {
                lastBindAttempt = now;
                // Only slots without a socket are tried, so an address that is already bound keeps
                // its listener while another still waits for its port.
                for (std::size_t i = 0; i < hosts_.size(); ++i)
                    if (!listeners[i].valid()) listeners[i] = listenOn(hosts_[i], port);
            }
            // The order matters below: the stop descriptor is entry 0, the listeners follow, and
            // connections begin at firstConnection. With two listeners polled, firstConnection is
            // 3.
            std::vector<pollfd> fds{{self.stopFd(), POLLIN, 0}};
            for (const Socket& listener : listeners)
                if (listener.valid() && now >= acceptPausedUntil) fds.push_back({listener.fd(), POLLIN, 0});
            const std::size_t firstConnection = fds.size();
            connections.addPollSet(fds);
            int timeout = static_cast<int>(kRetryBindInterval.count());
            // A negative value means that no connection has a deadline. A deadline in 300 ms cuts
            // the wait from 1000 to 300; without one the loop still wakes each second to retry
            // binding.
            if (int untilDeadline = connections.msUntilNextDeadline(now); untilDeadline >= 0)
                timeout = std::min(timeout, untilDeadline);
            // After a failed poll, such as one interrupted by a signal, revents tells nothing, so
            // the set is built again.
            if (poll(fds.data(), fds.size(), timeout) < 0) continue;
            now = std::chrono::steady_clock::now();
            // Existing connections come before new ones, because fds has no entries for those
            // accepted below.
            connections.handle(fds, firstConnection, now);
            for (std::size_t i = 1; i < firstConnection; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                if (!acceptWaiting(fds[i].fd, connections, now)) acceptPausedUntil = now + kAcceptPause;
            }
        }
    }

    // Must stay declared before worker_: the worker's function reads it, so it has to be built
    // first and destroyed last.
    std::vector<std::string> hosts_;
    WorkerThread worker_;
};

}  // namespace

std::uint16_t directoryPort() {
    if (const char* text = std::getenv("RVX_DIRECTORY_PORT")) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
        // from_chars stops at the first character that is no digit, so the end check turns down
        // "7960x". Text that is malformed or out of range, such as "70000", falls back to the
        // default.
        if (error == std::errc() && *end == '\0' && value > 0 && value <= 65535)
            return static_cast<std::uint16_t>(value);
    }
    return kDefaultDirectoryPort;
}

std::shared_ptr<Publication> joinHostDirectory(const std::vector<std::string>& listen_hosts) {
    static std::mutex mutex;
    static std::map<std::vector<std::string>, std::weak_ptr<Publication>> directories;
    // Held until the new directory is stored, or two senders starting together would each create
    // one.
    std::lock_guard lock(mutex);
    // The map holds weak pointers so that it does not keep a directory alive itself. A new key
    // gets an empty one, whose lock() yields null. Keys compare in order: the same hosts listed
    // differently make a second directory.
    if (auto existing = directories[listen_hosts].lock()) return existing;
    auto directory = std::make_shared<HostDirectory>(listen_hosts);
    directories[listen_hosts] = directory;
    return directory;
}

std::optional<std::vector<SourceRecord>> queryHostDirectory(const HostPort& target, int timeout_ms,
                                                           int stop_fd) {
    // timeout_ms is handed to connecting, sending and reading in turn, not shared between them.
    Socket connection = connectTo(target, timeout_ms, stop_fd);
    if (!connection.valid()) return std::nullopt;
    json request{{"v", kProtocolVersion}, {"op", "list"}};
    if (!sendAll(connection.fd(), request.dump() + "\n", timeout_ms, stop_fd)) return std::nullopt;
    LineReader reader(connection.fd(), kMaxLineBytes);
    std::string line;
    if (reader.next(line, timeout_ms, stop_fd) != LineReader::Result::Line) return std::nullopt;
    auto reply = parseMessage(line);
    if (!reply || messageOp(*reply) != "sources") return std::nullopt;
    const json* sources = messageField(*reply, "sources");
    if (!sources) return std::nullopt;
    // An empty list is still an answer, unlike nullopt: invalid entries are dropped without
    // failing the query.
    return recordsFromJson(*sources);
}

}  // namespace rvx::discovery
