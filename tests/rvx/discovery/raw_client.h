// A plain TCP client on loopback for feeding discovery peers bytes that no well-behaved client
// would send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace rvx::test {

class RawClient {
public:
    explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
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

    int fd() const { return fd_; }

private:
    int fd_;
    bool connected_ = false;
};

}  // namespace rvx::test
