// A stand-in for whatever program holds Linkconfig's port: serves fixed pages on 127.0.0.1 and
// records the targets it was asked for.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PageServer {
public:
    explicit PageServer(std::map<std::string, std::string> pages);  // target -> HTML
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const { return port_; }
    // Waits (generously) until `target` has been requested.
    bool waitForRequest(const std::string& target) const;
    std::vector<std::string> requests() const;

private:
    void serve();

    std::map<std::string, std::string> pages_;
    int listenSocket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
