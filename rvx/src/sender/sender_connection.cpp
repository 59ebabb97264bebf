#include "sender/sender_connection.h"

#include "net/message_stream.h"

#include <cstdio>

namespace rvx {
namespace {

constexpr int kHandshakeTimeoutMs = 5000;
constexpr int kSendTimeoutMs = 10000;
// Per-connection queue limits of video, audio and metadata: beyond them the oldest item of that
// kind is dropped.
constexpr std::array<std::size_t, 3> kQueueLimits = {2, 100, 1000};

int parseInt(const wire::Fields& fields, const std::string& key, int fallback) {
    const auto it = fields.find(key);
    if (it == fields.end() || it->second.empty() || it->second.size() > 9) return fallback;
    try {
        return std::stoi(it->second);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

SenderConnection::SenderConnection(net::Socket socket, ConnectionOwner& owner)
    : socket_(std::move(socket)), owner_(owner), queue_(kQueueLimits) {
    peer_ = net::peerAddressText(socket_);
    same_host_ = net::peerIsSameHost(socket_);
    net::tuneForStreaming(socket_, same_host_);
    reader_ = std::thread([this] { readLoop(); });
}

SenderConnection::~SenderConnection() {
    close();
    reader_.join();
    if (writer_.joinable()) writer_.join();
}

void SenderConnection::close() {
    if (closed_.exchange(true)) return;
    socket_.shutdownBoth();
    std::lock_guard lock(mutex_);
    wake_writer_.notify_all();
}

void SenderConnection::fail(const std::string& reason) {
    if (!closed_) std::fprintf(stderr, "rvx: closing the connection from %s: %s\n", peer_.c_str(), reason.c_str());
    close();
}

TallyState SenderConnection::tally() const {
    std::lock_guard lock(mutex_);
    return tally_;
}

bool SenderConnection::handshake() {
    net::setTimeouts(socket_, kHandshakeTimeoutMs, kSendTimeoutMs);
    net::MessageStream stream(socket_);
    wire::MessageHeader header;
    std::string error;
    if (!stream.read(header, error)) {
        if (!error.empty()) fail(error);
        return false;
    }
    if (header.type != wire::MessageType::hello) {
        fail("no hello at the start of the connection");
        return false;
    }
    const auto fields = wire::parseHandshake(stream.payload(), stream.payloadSize(), error);
    if (!fields) {
        fail(error);
        return false;
    }
    const int bandwidth = parseInt(*fields, "bandwidth", 100);
    wishes_.video = bandwidth != 10 && bandwidth != -10;
    wishes_.audio = bandwidth != -10;
    wishes_.proxy = bandwidth == 0;
    wishes_.compressed = owner_.useCompression(same_host_);
    net::setTimeouts(socket_, 0, kSendTimeoutMs);

    auto welcome = owner_.welcomeFields();
    welcome["codec"] = wishes_.compressed ? "compressed" : "raw";
    const auto packet = wire::buildHandshake(wire::MessageType::welcome, welcome);
    if (!net::writeAll(socket_, packet.data(), packet.size())) {
        close();
        return false;
    }
    // The connection metadata goes first, then frames as they come.
    if (auto metadata = owner_.connectionMetadataPacket()) push(kMetadata, metadata);
    writer_ = std::thread([this] { writeLoop(); });
    ready_ = true;
    owner_.onConnectionStateChanged();
    return true;
}

void SenderConnection::readLoop() {
    if (handshake()) {
        net::MessageStream stream(socket_);
        wire::MessageHeader header;
        std::string error;
        while (!closed_ && stream.read(header, error)) {
            if (header.type != wire::MessageType::metadata && header.type != wire::MessageType::connection_metadata) {
                error = "unexpected message type " + std::to_string(static_cast<unsigned>(header.type));
                break;
            }
            wire::MetadataMessage message;
            if (header.type == wire::MessageType::metadata) {
                auto parsed = wire::parseMetadata(stream.payload(), stream.payloadSize(), error);
                if (!parsed) break;
                message = std::move(*parsed);
            } else {
                message.text.assign(reinterpret_cast<const char*>(stream.payload()), stream.payloadSize());
                if (message.text.find('\0') != std::string::npos) {
                    error = "connection metadata holds a zero byte";
                    break;
                }
                message.timecode = 0;
            }
            if (const auto tally = parseTallyElement(message.text)) {
                {
                    std::lock_guard lock(mutex_);
                    tally_ = *tally;
                }
                owner_.onConnectionStateChanged();
                continue;
            }
            owner_.onUpstreamMetadata(std::move(message));
        }
        if (!error.empty()) {
            fail(error);
        } else {
            close();
        }
        {
            std::lock_guard lock(mutex_);
            tally_ = {};
        }
    } else {
        writer_done_ = true;
    }
    close();
    owner_.onConnectionStateChanged();
    reader_done_ = true;
}

void SenderConnection::writeLoop() {
    for (;;) {
        std::pair<std::size_t, Packet> item;
        {
            std::unique_lock lock(mutex_);
            wake_writer_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            if (closed_) break;
            item = queue_.pop();
        }
        if (item.first == kVideo) owner_.onConnectionStateChanged();
        if (!net::writeAll(socket_, item.second->data(), item.second->size())) {
            close();
            break;
        }
    }
    writer_done_ = true;
}

void SenderConnection::push(Kind kind, const Packet& packet) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (queue_.push(kind, packet) && kind == kVideo) ++dropped_video_;
    wake_writer_.notify_one();
}

void SenderConnection::pushVideo(const Packet& packet) { push(kVideo, packet); }
void SenderConnection::pushAudio(const Packet& packet) { push(kAudio, packet); }
void SenderConnection::pushMetadata(const Packet& packet) { push(kMetadata, packet); }

bool SenderConnection::hasVideoRoom() const {
    std::lock_guard lock(mutex_);
    return queue_.pending(kVideo) == 0;
}

}  // namespace rvx
