#include "net/message_stream.h"

#include <algorithm>

namespace rvx::net {
namespace {

constexpr std::size_t kGrowStep = 16 << 20;

}  // namespace

bool MessageStream::read(wire::MessageHeader& header, std::string& error) {
    error.clear();
    std::uint8_t head[wire::kHeaderBytes];
    if (!readAll(socket_, head, sizeof head)) return false;
    const auto parsed = wire::parseHeader(head, error);
    if (!parsed) return false;
    header = *parsed;
    size_ = 0;
    while (size_ < header.length) {
        const std::size_t chunk = std::min<std::size_t>(header.length - size_, kGrowStep);
        if (payload_.size() < size_ + chunk) payload_.resize(size_ + chunk);
        if (!readAll(socket_, payload_.data() + size_, chunk)) {
            error = "connection closed inside a message";
            return false;
        }
        size_ += chunk;
    }
    return true;
}

}  // namespace rvx::net
