// The receiving end of a datagram transport: a thread that takes the sender's datagrams, puts
// the messages together and hands each whole one on. It stops when the receiver's connection
// ends, and reports a failure of its own (an RUDP stream that broke, a message that does not
// parse) so that the connection ends too.
#pragma once

#include "transport/datagram_framing.h"
#include "transport/media_link.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace rvx::transport {

class MediaReceiver {
public:
    // Returns false with a reason when the message must end the connection.
    using Handler = std::function<bool(const Bytes& message, std::string& error)>;
    using Failure = std::function<void(const std::string& reason)>;

    MediaReceiver(std::unique_ptr<MediaSource> source, std::uint64_t token, std::string peer, Handler handler,
                  Failure on_failure);
    ~MediaReceiver();
    MediaReceiver(const MediaReceiver&) = delete;
    MediaReceiver& operator=(const MediaReceiver&) = delete;

    // Ends the thread; the destructor does it too.
    void stop();
    Reassembler::Losses losses() const;

private:
    void run();

    std::unique_ptr<MediaSource> source_;
    std::string peer_;
    Handler handler_;
    Failure on_failure_;
    mutable std::mutex mutex_;
    Reassembler reassembler_;
    std::thread thread_;
};

}  // namespace rvx::transport
