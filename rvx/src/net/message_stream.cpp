#include "net/message_stream.h"

#include <algorithm>

namespace rvx::net {
namespace {

constexpr std::size_t kGrowStep = 16 << 20;
// A message has this long from its first byte, and a second more for each MiB that arrives:
// a slow link still carries the largest picture, while a peer that stalls or trickles is cut
// off seconds after the bytes stop, whatever length it declared.
constexpr auto kMessageBaseTime = std::chrono::seconds(5);
constexpr std::size_t kStepBytes = kSlowestBytesPerSecond;
constexpr auto kStepTime = std::chrono::seconds(1);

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
    wait_until_ = wait_until;
    deadline_ = std::min(wait_until, std::chrono::steady_clock::now() + kMessageBaseTime);
    if (const auto rest = readBefore(socket_, head + 1, sizeof head - 1, deadline_); rest != ReadResult::complete) {
        return failed(rest, error);
    }
    const auto parsed = wire::parseHeader(head, allowed, error);
    if (!parsed) return false;
    header = *parsed;
    return true;
}

bool MessageStream::readInto(std::uint8_t* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const std::size_t step = std::min(size, kStepBytes);
        if (const auto result = readBefore(socket_, data, step, deadline_); result != ReadResult::complete) {
            return failed(result, error);
        }
        data += step;
        size -= step;
        if (step == kStepBytes) deadline_ = std::min(wait_until_, deadline_ + kStepTime);
    }
    return true;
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
