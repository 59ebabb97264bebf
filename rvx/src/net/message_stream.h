// Reads whole wire messages from a socket. A header is checked against the types the reader
// takes in its state before any payload is read; the payload buffer grows only as bytes really
// arrive, so a header that announces a large message costs nothing until the peer sends it; and
// a message, once its first byte is in, must keep arriving by its deadline, so that a peer
// trickling bytes holds a reader for a bounded time only.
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

    // The next whole message, of a type in `allowed`. False on a connection closed between
    // messages (error empty), or with the reason: a refused header, a message cut short or not
    // complete by its deadline, or none begun by `wait_until`, which also bounds the message's
    // own deadline (kNoDeadline: wait for the message however long it takes to begin).
    bool read(wire::MessageHeader& header, wire::TypeSet allowed, std::string& error,
              Deadline wait_until = kNoDeadline);

    // The same in steps, for readers that place parts of a payload themselves: the header, then
    // exactly `header.length` bytes through readInto and readPayload, all by the same deadline.
    bool readHeader(wire::MessageHeader& header, wire::TypeSet allowed, std::string& error,
                    Deadline wait_until = kNoDeadline);
    bool readInto(std::uint8_t* data, std::size_t size, std::string& error);
    bool readPayload(std::size_t size, std::string& error);
    const std::uint8_t* payload() const { return payload_.data(); }
    std::size_t payloadSize() const { return size_; }

private:
    bool failed(ReadResult result, std::string& error) const;

    const Socket& socket_;
    Bytes payload_;
    std::size_t size_ = 0;
    Deadline wait_until_ = kNoDeadline;
    Deadline deadline_ = kNoDeadline;
};

}  // namespace rvx::net
