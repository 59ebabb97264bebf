#include "net/message_stream.h"

#include <algorithm>

namespace rvx::net {
namespace {

constexpr std::size_t kGrowStep = 16 << 20;

}  // namespace

bool MessageStream::readHeader(wire::MessageHeader& header, std::string& error) {
    error.clear();
    std::uint8_t head[wire::kHeaderBytes];
    if (!readAll(socket_, head, sizeof head)) return false;
    const auto parsed = wire::parseHeader(head, error);
    if (!parsed) return false;
    header = *parsed;
    return true;
}

bool MessageStream::readInto(std::uint8_t* data, std::size_t size) { return readAll(socket_, data, size); }

bool MessageStream::readPayload(std::size_t size) {
    size_ = 0;
    while (size_ < size) {
        const std::size_t chunk = std::min<std::size_t>(size - size_, kGrowStep);
        if (payload_.size() < size_ + chunk) payload_.resize(size_ + chunk);
        if (!readAll(socket_, payload_.data() + size_, chunk)) return false;
        size_ += chunk;
    }
    return true;
}

bool MessageStream::read(wire::MessageHeader& header, std::string& error) {
    if (!readHeader(header, error)) return false;
    if (!readPayload(header.length)) {
        error = "connection closed inside a message";
        return false;
    }
    return true;
}

}  // namespace rvx::net
