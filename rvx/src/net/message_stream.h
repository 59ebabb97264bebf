// Reads whole wire messages from a socket. The payload buffer grows only as bytes really arrive,
// so a header that announces a large message costs nothing until the peer sends it.
#pragma once

#include "net/socket.h"
#include "wire/messages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rvx::net {

class MessageStream {
public:
    explicit MessageStream(const Socket& socket) : socket_(socket) {}

    // False on a closed or failed connection (error empty) or a malformed header (error set).
    bool read(wire::MessageHeader& header, std::string& error);

    // The same in steps, for readers that place parts of a payload themselves: the header, then
    // exactly `header.length` bytes through readInto and readPayload.
    bool readHeader(wire::MessageHeader& header, std::string& error);
    bool readInto(std::uint8_t* data, std::size_t size);
    bool readPayload(std::size_t size);
    const std::uint8_t* payload() const { return payload_.data(); }
    std::size_t payloadSize() const { return size_; }

private:
    const Socket& socket_;
    Bytes payload_;
    std::size_t size_ = 0;
};

}  // namespace rvx::net
