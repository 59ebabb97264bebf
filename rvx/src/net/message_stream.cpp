#include "net/message_stream.h"

#include <algorithm>

namespace rvx::net {
namespace {

constexpr std::size_t kGrowStep = 16 << 20;
// A message has this long from its first byte, and a second more for each MiB it declares.
constexpr auto kMessageBaseTime = std::chrono::seconds(5);

Deadline messageDeadline(Deadline start, std::size_t length, Deadline wait_until) {
    return std::min(wait_until, transferDeadline(start, length, kMessageBaseTime));
}

}  // namespace

bool MessageStream::failed(ReadResult result, std::string& error) const {
    error = result == ReadResult::timed_out ? "message not complete within its deadline"
                                            : "connection closed inside a message";
    return false;
}

bool MessageStream::readHeader(wire::MessageHeader& header, wire::TypeSet allowed, std::string& error,
                               Deadline wait_until) {
    error.clear();
    std::uint8_t head[wire::kHeaderBytes];
    // The message's clock starts with its first byte.
    const auto first = readBefore(socket_, head, 1, wait_until);
    if (first == ReadResult::timed_out) {
        error = "no message in time";
        return false;
    }
    if (first == ReadResult::closed) return false;
    const auto start = std::chrono::steady_clock::now();
    deadline_ = messageDeadline(start, 0, wait_until);
    if (const auto rest = readBefore(socket_, head + 1, sizeof head - 1, deadline_); rest != ReadResult::complete) {
        return failed(rest, error);
    }
    const auto parsed = wire::parseHeader(head, allowed, error);
    if (!parsed) return false;
    header = *parsed;
    deadline_ = messageDeadline(start, header.length, wait_until);
    return true;
}

bool MessageStream::readInto(std::uint8_t* data, std::size_t size, std::string& error) {
    const auto result = readBefore(socket_, data, size, deadline_);
    return result == ReadResult::complete || failed(result, error);
}

bool MessageStream::readPayload(std::size_t size, std::string& error) {
    size_ = 0;
    while (size_ < size) {
        const std::size_t chunk = std::min<std::size_t>(size - size_, kGrowStep);
        if (payload_.size() < size_ + chunk) payload_.resize(size_ + chunk);
        if (!readInto(payload_.data() + size_, chunk, error)) return false;
        size_ += chunk;
    }
    return true;
}

bool MessageStream::read(wire::MessageHeader& header, wire::TypeSet allowed, std::string& error,
                         Deadline wait_until) {
    return readHeader(header, allowed, error, wait_until) && readPayload(header.length, error);
}

}  // namespace rvx::net
