/*
 * Runs a small HTTP server on a background thread that the constructor starts and the destructor
 * stops. That thread takes one connection at a time, records the requested target, and answers
 * with the page stored for it or with an empty 404. The test's thread sees the traffic only
 * through the recorded list, which a mutex guards. The page map needs no lock, because nothing
 * changes it once the thread runs.
 */
#include "page_server.h"

#include "linkconfig_process.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

PageServer::PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    listenSocket_ = bindLoopbackSocket(port_);
    ::listen(listenSocket_, 16);
    // Started last, because serve() uses the socket and the pages at once.
    thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
    stopping_ = true;
    thread_.join();
    ::close(listenSocket_);
}

void PageServer::serve() {
    while (!stopping_) {
        pollfd ready{listenSocket_, POLLIN, 0};
        // The 100 ms limit brings the loop back to stopping_, so the destructor's join does not
        // hang on an idle socket.
        if (::poll(&ready, 1, 100) <= 0) continue;
        const int connection = ::accept(listenSocket_, nullptr, nullptr);
        if (connection < 0) continue;
        std::string head;
        char buffer[4096];
        pollfd incoming{connection, POLLIN, 0};
        while (head.find("\r\n\r\n") == std::string::npos && ::poll(&incoming, 1, 5000) > 0) {
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        // For "GET /a.html HTTP/1.1" start is 4 and the next space is at 11, so seven characters,
        // "/a.html", are taken.
        const std::size_t start = head.find(' ') + 1;
        const std::string target = head.substr(start, head.find(' ', start) - start);
        {
            std::lock_guard guard(lock_);
            // Recorded before the reply goes out, so a client that has its answer can rely on the
            // target being listed.
            requests_.push_back(target);
        }
        const auto page = pages_.find(target);
        const std::string body = page == pages_.end() ? std::string() : page->second;
        const std::string reply = std::string(page == pages_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                  "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(connection);
    }
}

bool PageServer::waitForRequest(const std::string& target) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The lock is held for the search only, not during the sleep, so serve() can add
            // targets in between.
            std::lock_guard guard(lock_);
            if (std::find(requests_.begin(), requests_.end(), target) != requests_.end()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::string> PageServer::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}
