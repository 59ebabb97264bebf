// A plain TCP client on loopback for feeding discovery peers bytes that no well-behaved client
// would send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace rvx::test {

class RawClient {
public:
    // from: a local address to connect from (another loopback address stands for another host).
    explicit RawClient(int port, const std::string& from = {}) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (!from.empty()) {
            inet_pton(AF_INET, from.c_str(), &address.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        }
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // True once the peer has closed the connection (whatever it sent before).
    bool closedByPeer(int timeout_ms) {
        char buffer[4096];
        while (true) {
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, timeout_ms) <= 0) return false;
            if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
    }

    // The next line the peer sends, without its line feed; nothing on time-out or close.
    std::optional<std::string> readLine(int timeout_ms) {
        while (true) {
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, timeout_ms) <= 0) return std::nullopt;
            char buffer[65536];
            ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int fd() const { return fd_; }

private:
    int fd_;
    bool connected_ = false;
    std::string pending_;
};

}  // namespace rvx::test
