/*
 * Listens on a loopback port and serves one connection at a time from a background thread. The
 * socket is listening and port_ is set before the thread starts, so url() works as soon as the
 * constructor returns. The destructor sets stopping_, joins the thread and only then closes the
 * listening socket, which the thread polls until it ends.
 */
#include "tiny_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace testsupport {

TinyHttpServer::TinyHttpServer(int status, std::string body, Mode mode)
    : status_(status), body_(std::move(body)), mode_(mode) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free port; getsockname below reads back which.
    address.sin_port = 0;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0) {
        throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TinyHttpServer::~TinyHttpServer() {
    stopping_ = true;
    thread_.join();
    close(listen_fd_);
}

std::string TinyHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TinyHttpServer::serve() {
    std::vector<int> held;  // connections left unanswered until the server ends
    while (!stopping_) {
        pollfd waiting{listen_fd_, POLLIN, 0};
        // The 50 ms limit lets the loop notice stopping_ when no client connects.
        if (poll(&waiting, 1, 50) <= 0) continue;
        const int connection = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;

        std::string head;
        char chunk[1024];
        // The head may come in pieces. 64 KiB without a blank line, 2 s of silence or a closed
        // peer also end the reading, and the connection is still counted.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd readable{connection, POLLIN, 0};
            if (poll(&readable, 1, 2000) <= 0) break;
            const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            head.append(chunk, static_cast<std::size_t>(got));
        }
        // Counted before answering, so a client holding its response is already in requestCount().
        ++requests_;
        if (mode_ == Mode::NeverAnswer) {
            held.push_back(connection);
            continue;
        }
        const std::string response = "HTTP/1.1 " + std::to_string(status_) + " Test\r\n"
                                     "Content-Type: text/plain\r\nConnection: close\r\n"
                                     "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n" + body_;
        std::size_t sent = 0;
        while (sent < response.size()) {
            // MSG_NOSIGNAL turns a client that hung up into an error return; SIGPIPE would end the
            // test process.
            const ssize_t wrote = send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) break;
            sent += static_cast<std::size_t>(wrote);
        }
        close(connection);
    }
    for (const int connection : held) close(connection);
}

}  // namespace testsupport
