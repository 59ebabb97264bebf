// A one-purpose HTTP server on 127.0.0.1 for tests: answers every request with a fixed status and
// body, or never answers at all, and counts the requests it read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

class TinyHttpServer {
public:
    enum class Mode { Answer, NeverAnswer };

    TinyHttpServer(int status, std::string body, Mode mode = Mode::Answer);
    ~TinyHttpServer();
    TinyHttpServer(const TinyHttpServer&) = delete;
    TinyHttpServer& operator=(const TinyHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/version.txt") const;
    int requestCount() const { return requests_; }

private:
    void serve();

    int status_;
    std::string body_;
    Mode mode_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace testsupport
