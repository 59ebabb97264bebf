/*
 * Keeps a receiver connected to one named or addressed sender and queues what arrives until the
 * application captures it. One thread resolves the address, connects, shakes hands and reads the
 * connection; when another transport is agreed, a MediaReceiver feeds pictures and sound in
 * through callbacks instead. Both paths meet in deliverVideo and handleAudio, which end in
 * enqueue. The socket, the streams' handover, the media receivers and the queue have a mutex each;
 * where they nest, the socket's and the handover's come before the queue's. Threads are stopped
 * with none of these locks held.
 */
#include "receiver/receiver.h"

#include "codec/video_codec.h"
#include "log/limited_line.h"
#include "net/message_stream.h"
#include "picture/convert.h"
#include "transport/srt_transport.h"
#include "transport/transport_choice.h"
#include "transport/udp_transport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace rvx {
namespace {

// The socket is published to the destructor only after connecting, so destruction cannot interrupt
// this step and may have to wait for it.
constexpr int kConnectTimeoutMs = 2000;
// Connections are numbered from 1.
constexpr std::uint64_t kAnyConnection = 0;
// From the hello to the end of the welcome, however the bytes trickle in.
constexpr auto kWelcomeTime = std::chrono::seconds(5);
// Upstream messages that the sender does not take in this long (and a second more a MiB) end
// the connection, so that the application's calls never wait longer.
constexpr auto kUpstreamTime = std::chrono::seconds(2);
// Spacing between attempts, also after a connection that worked and then ended. Destruction cuts
// the wait short.
constexpr auto kRetryDelay = std::chrono::milliseconds(500);
// Capture queue limits: beyond them the oldest frame of that kind is dropped.
constexpr std::array<std::size_t, 3> kQueueLimits = {4, 200, 1000};
constexpr int kRudpConnectTimeoutMs = 3000;
// What a connection whose pictures and sound take a datagram transport still carries.
constexpr wire::TypeSet kControlOnly{wire::MessageType::metadata, wire::MessageType::connection_metadata,
                                     wire::MessageType::transport_change};
// The only types accepted from a media transport; streamMessageKind passes them to the header
// parser.
constexpr wire::TypeSet kStreamMessages{wire::MessageType::video, wire::MessageType::audio};

// A missing key and an empty value look the same to the caller; where the difference matters, as
// for the transport's name, the caller asks `contains` first.
std::string field(const wire::Fields& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// Shared memory with senders on this host, unless RVX_SHARED_MEMORY=0 asks for pictures on the
// connection (for diagnosis, and to measure the two paths against each other).
bool sharedMemoryAllowed() {
    // Only the exact text "0" switches it off; an unset variable or any other value leaves it on.
    const char* value = std::getenv("RVX_SHARED_MEMORY");
    return !value || std::string_view(value) != "0";
}

// The deadline is counted from this call and grows with the packet's size. False may leave a
// message partly sent, so a caller must not go on writing to the socket afterwards.
bool writePacket(const net::Socket& socket, const Bytes& packet) {
    return net::writeAll(socket, packet.data(), packet.size(),
                         net::transferDeadline(std::chrono::steady_clock::now(), packet.size(), kUpstreamTime));
}

// Allocated with malloc because the text ends up in frames whose pointers are released with
// std::free. Empty text gives a one-byte string, so null means only that memory ran out.
char* copyText(std::string_view text) {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

}  // namespace

Receiver::Receiver(const Config& config, ReceiverSettings settings)
    : config_(config), settings_(std::move(settings)), queue_(kQueueLimits) {
    // Started in the body, after the members have been initialised, because run() uses them at
    // once.
    thread_ = std::thread([this] { run(); });
}

// The order matters. `stopping_` is set before the socket is looked at, and runConnection checks
// it under the socket's lock before publishing a socket, so either that check or the shutdown here
// ends the connection. Only after the join can the queue and the waiting field be released without
// another thread of this class adding to them.
Receiver::~Receiver() {
    {
        std::lock_guard lock(queue_mutex_);
        // Set under the queue's lock although it is atomic: a waiter that has just tested its
        // condition would otherwise miss the notification and sleep on.
        stopping_ = true;
    }
    {
        std::lock_guard lock(socket_mutex_);
        if (socket_) socket_->shutdownBoth();
    }
    queue_changed_.notify_all();
    thread_.join();
    queue_.drain([this](Item item) { release(item); });
    if (has_pending_field_) release(pending_field_);
}

// Frees a picture whichever way it was obtained. Memory that `held_slots_` does not know came from
// malloc; a slot belongs to the ring and must never reach std::free. May write to the connection,
// so callers must not hold the socket's lock.
void Receiver::releasePicture(const void* data) {
    std::optional<HeldSlots::GiveBack> give_back;
    if (!held_slots_.release(data, give_back)) {
        std::free(const_cast<void*>(data));
        return;
    }
    if (give_back) writeUpstreamOn(give_back->connection, wire::buildSharedSlotFree(give_back->slot));
}

void Receiver::freeVideo(const RVXlib_video_frame_v2_t& video) {
    if (video.p_data) releasePicture(video.p_data);
    std::free(const_cast<char*>(video.p_metadata));
}

// Resets the item at the end, so releasing it again does nothing. Items are plain holders of
// pointers: whoever drops one without handing it on has to call this.
void Receiver::release(Item& item) {
    if (item.video.p_data) releasePicture(item.video.p_data);
    std::free(const_cast<char*>(item.video.p_metadata));
    std::free(item.audio.p_data);
    std::free(item.metadata.p_data);
    item = Item{};
}

void Receiver::sleepBeforeRetry() {
    std::unique_lock lock(queue_mutex_);
    // Waits on the capture condition, so frames and status changes wake it too; the predicate
    // sends it back to sleep unless the receiver is stopping.
    queue_changed_.wait_for(lock, kRetryDelay, [&] { return stopping_.load(); });
}

void Receiver::run() {
    std::string address = settings_.address;
    bool first = true;
    while (!stopping_) {
        // The given address first; after a failure the name is looked up again on the network.
        if ((address.empty() || !first) && !settings_.source_name.empty()) resolveAddress(address);
        first = false;
        // Blocks for the whole life of the connection, so the loop turns once per attempt.
        if (!address.empty()) session(address);
        if (!stopping_) sleepBeforeRetry();
    }
}

// Leaves `address` alone when the name is not found, so run() tries the last known address again,
// or skips the attempt if there is none. The browser is created at the first lookup and kept, so
// later lookups can use what it has gathered meanwhile.
void Receiver::resolveAddress(std::string& address) {
    if (!browser_) browser_ = std::make_unique<discovery::Browser>(config_, true, config_.recv_groups,
                                                                   settings_.lookup_addresses);
    for (const auto& record : browser_->sources()) {
        if (record.name == settings_.source_name) {
            address = record.address;
            return;
        }
    }
}

// Sends the hello and reads the welcome. What was offered is kept in `handshake`, because
// startTransport and takeTransportChange later hold the sender's choice against it.
bool Receiver::handshake(const net::Socket& socket, Handshake& handshake, std::string& error) {
    std::string codecs = "raw,jpeg422,zstd";
    const bool same_host = net::peerIsSameHost(socket);
    handshake.offered_shared = same_host && sharedMemoryAllowed();
    if (handshake.offered_shared) codecs += "," + std::string(wire::kSharedCodecName);
    const std::string sender_ip = net::peerAddressText(socket);
    handshake.offered_transports = transport::receivableTransports(config_, same_host, sender_ip);
    wire::Fields hello = {
        {"receiver", settings_.receiver_name},
        {"bandwidth", std::to_string(settings_.bandwidth)},
        {"codecs", codecs},
        {"transports", handshake.offered_transports},
        {"version", std::to_string(wire::kProtocolVersion)},
    };
    if (transport::listsName(handshake.offered_transports, "udp")) {
        std::uint16_t port = 0;
        std::string udp_error;
        // The port has to be open before the hello, which carries its number. If that fails the
        // handshake goes on without a port, and startTransport refuses should the sender choose
        // UDP all the same.
        handshake.udp_source =
            transport::openUdpSource(transport::localAddressText(socket), sender_ip, port, udp_error);
        if (handshake.udp_source) {
            hello["udp-port"] = std::to_string(port);
        } else {
            log::limitedLine("no udp port", "rvx: no UDP from " + sender_ip + ": " + udp_error);
        }
    }
    const auto packet = wire::buildHandshake(wire::MessageType::hello, hello);
    if (!writePacket(socket, packet)) {
        error = "cannot send the hello";
        return false;
    }
    net::MessageStream stream(socket);
    wire::MessageHeader header;
    // One deadline covers the whole answer. An empty error after a failed read means the stream
    // gave no reason, which is reported as no answer.
    if (!stream.read(header, wire::kBeforeWelcome, error, std::chrono::steady_clock::now() + kWelcomeTime)) {
        error = error.empty() ? "no answer to the hello" : "no welcome: " + error;
        return false;
    }
    auto welcome = wire::parseHandshake(stream.payload(), stream.payloadSize(), error);
    if (!welcome) return false;
    handshake.welcome = std::move(*welcome);
    return true;
}

// Puts the sender's choice into effect. TCP needs nothing more, since the connection itself then
// carries pictures and sound; other transports need a token and a source. On failure the caller
// runs stopTransport.
bool Receiver::startTransport(const net::Socket& socket, Handshake& handshake, std::string& error) {
    const auto& welcome = handshake.welcome;
    // A sender that names no transport speaks TCP, as before transports were negotiated.
    const std::string name = welcome.contains("transport") ? field(welcome, "transport") : "tcp";
    if (name == "none") {
        error = "the sender's transport switches allow none that this receiver's allow";
        return false;
    }
    const auto chosen = transport::transportNamed(name);
    // The name must be both known and in the hello's list, so a sender cannot move the receiver to
    // a transport its settings exclude.
    if (!chosen || !transport::listsName(handshake.offered_transports, name)) {
        error = "the sender chose a transport that was not offered: " + name;
        return false;
    }
    {
        std::lock_guard lock(queue_mutex_);
        statistics_.transport = name;
    }
    if (*chosen == transport::Transport::tcp) return true;
    const auto token = transport::parseToken(field(welcome, "token"));
    if (!token) {
        error = "the welcome holds no usable token";
        return false;
    }
    const std::string sender_ip = net::peerAddressText(socket);
    const std::string local_ip = transport::localAddressText(socket);
    std::unique_ptr<transport::MediaSource> source;
    if (*chosen == transport::Transport::udp) {
        // Takes over the port opened for the hello. If another transport was chosen, the source
        // stays in the handshake record and goes away with it at the end of runConnection.
        source = std::move(handshake.udp_source);
        if (!source) error = "no UDP port was offered";
    } else if (*chosen == transport::Transport::rudp) {
        const std::uint16_t port = transport::parsePort(field(welcome, "media-port"));
        const int latency = transport::parsePort(field(welcome, "latency-ms"));
        // Held between 20 and 5000 ms whatever the sender names: 5 becomes 20, 9000 becomes 5000.
        // The value is kept for a later move to multicast, where the handover takes it into
        // account.
        stream_latency_ = std::chrono::milliseconds(std::clamp(latency, 20, 5000));
        if (port != 0) {
            source = transport::connectSrt(sender_ip, port, *token, std::clamp(latency, 20, 5000),
                                           kRudpConnectTimeoutMs, error);
        } else {
            error = "the welcome holds no RUDP port";
        }
    } else {
        source = joinMulticast(welcome, sender_ip, local_ip, error);
    }
    if (!source) return false;
    // startMedia replaces `media_`, which statistics() reads from other threads under this lock.
    std::lock_guard media_lock(media_mutex_);
    startMedia(std::move(source), *token, sender_ip);
    return true;
}

// Shared by the welcome and a later transport change, so both pass the same checks. Returns null
// with `error` set when the group cannot be used; the caller decides whether that ends the
// connection.
std::unique_ptr<transport::MediaSource> Receiver::joinMulticast(const wire::Fields& fields, const std::string& sender_ip,
                                                                const std::string& local_ip, std::string& error) {
    std::string group;
    std::uint16_t port = 0;
    // The group must be multicast (checked when joining), and the sender still in the subnets.
    if (!net::splitHostPort(field(fields, "group"), group, port, 0) || port == 0) {
        error = "no multicast group named";
        return nullptr;
    }
    if (!config_.multicast_recv_enable || !transport::inSubnets(config_.multicast_recv_subnets, sender_ip)) {
        error = "multicast from this sender is not received here";
        return nullptr;
    }
    return transport::openMulticastSource(group, port, local_ip, sender_ip, error);
}

// The caller holds `media_mutex_`. Both callbacks keep their own share of the flag, so clearing it
// marks just this stream as left, even after `media_current_` points to the next stream's flag.
void Receiver::startMedia(std::unique_ptr<transport::MediaSource> source, std::uint64_t token,
                          const std::string& sender_ip) {
    // Only the connection's current stream ends the connection when it fails; one being left
    // after a move to multicast just stops.
    auto current = std::make_shared<std::atomic<bool>>(true);
    media_current_ = current;
    media_ = std::make_unique<transport::MediaReceiver>(
        std::move(source), token, sender_ip,
        [this, current](const Bytes& message, std::string& failure) {
            return handleStreamMessage(message, *current, failure);
        },
        [this, current, sender_ip](const std::string& reason) {
            if (!*current) return;
            if (!stopping_) log::limitedLine("bad sender", "rvx: closing the connection to " + sender_ip + ": " + reason);
            std::lock_guard lock(socket_mutex_);
            // Only shuts the socket down. The network thread's read then fails, and runConnection
            // does the cleaning up, including stopping the very thread this runs on.
            if (socket_) socket_->shutdownBoth();
        });
}

// Moves pictures and sound to a multicast group while the old stream runs on. The group is joined
// first, so a failure changes nothing; then the handover begins, and only then does the new stream
// start, so none of its messages can arrive before the handover is ready for them. False ends the
// connection.
bool Receiver::takeTransportChange(const net::Socket& socket, const Handshake& agreed, const std::uint8_t* payload,
                                   std::size_t size, std::string& error) {
    const auto change = wire::parseHandshake(payload, size, error);
    if (!change) return false;
    // Only to multicast, only once, and only when the hello offered it.
    if (field(*change, "transport") != "multicast" || !transport::listsName(agreed.offered_transports, "multicast")) {
        error = "a move to a transport that was not offered";
        return false;
    }
    const auto token = transport::parseToken(field(*change, "token"));
    if (!token) {
        error = "a transport change without a usable token";
        return false;
    }
    {
        std::lock_guard lock(queue_mutex_);
        if (statistics_.transport == "multicast") {
            error = "a second move to multicast";
            return false;
        }
    }
    const std::string sender_ip = net::peerAddressText(socket);
    std::string join_error;
    auto source = joinMulticast(*change, sender_ip, transport::localAddressText(socket), join_error);
    if (!source) {
        // The connection goes on as it was; the sender keeps sending it its own stream.
        log::limitedLine("no multicast", "rvx: staying off multicast from " + sender_ip + ": " + join_error);
        return writeUpstream(wire::buildTransportChangeAnswer(false));
    }
    {
        std::lock_guard lock(stream_mutex_);
        handover_.begin(std::chrono::steady_clock::now(), stream_latency_);
    }
    std::unique_ptr<transport::MediaReceiver> left;
    {
        std::lock_guard media_lock(media_mutex_);
        // From here a failure of the old stream no longer closes the connection, and its messages
        // count as the old side of the handover. When the move starts from TCP there is no flag
        // and no receiver to retire.
        if (media_current_) *media_current_ = false;
        left = std::move(retired_media_);
        retired_media_ = std::move(media_);
        startMedia(std::move(source), *token, sender_ip);
    }
    // Outside the lock: stopping waits for a thread that may itself be waiting for `media_mutex_`
    // in takeStreamMessage.
    if (left) retire(std::move(left));
    {
        std::lock_guard lock(queue_mutex_);
        statistics_.transport = "multicast";
    }
    return writeUpstream(wire::buildTransportChangeAnswer(true));
}

// Adds the stream's losses to the running totals, since statistics() can ask only receivers that
// still exist. Must not be called from the stream's own thread or with a lock that thread may
// need.
void Receiver::retire(std::unique_ptr<transport::MediaReceiver> media) {
    // Its thread ends first, so that nothing it counts is missed.
    media->stop();
    const auto losses = media->losses();
    std::lock_guard lock(queue_mutex_);
    statistics_.video_lost += losses.video;
    statistics_.audio_lost += losses.audio;
    statistics_.datagrams_refused += losses.refused_datagrams;
}

// Takes the receivers out under the lock and stops them outside it. The flag is cleared first, so
// that a stream failing while it is stopped does not report a bad sender. The handover is reset
// last, when no media thread can feed it any more. Also runs after a failed handshake, when there
// may be nothing to stop.
void Receiver::stopTransport() {
    std::unique_ptr<transport::MediaReceiver> media, left;
    {
        std::lock_guard lock(media_mutex_);
        if (media_current_) *media_current_ = false;
        media_current_.reset();
        media = std::move(media_);
        left = std::move(retired_media_);
    }
    if (media) retire(std::move(media));
    if (left) retire(std::move(left));
    stream_latency_ = {};
    std::lock_guard lock(stream_mutex_);
    handover_.reset();
}

// Runs on a media thread. `left` is filled only by a message of the current stream, so the stream
// stopped here is the retired one and not the one whose thread this is.
bool Receiver::handleStreamMessage(const Bytes& message, bool from_current, std::string& error) {
    std::unique_ptr<transport::MediaReceiver> left;
    const bool handled = takeStreamMessage(message, from_current, left, error);
    // Stopped outside the lock, which its own thread may be waiting for.
    if (left) retire(std::move(left));
    return handled;
}

bool Receiver::takeStreamMessage(const Bytes& message, bool from_current,
                                 std::unique_ptr<transport::MediaReceiver>& left, std::string& error) {
    // Held through decoding and delivery, so the old and the new stream take turns with
    // `stream_decoder_`, the conversion threads and the waiting field.
    std::lock_guard lock(stream_mutex_);
    if (!from_current && handover_.finished()) return true;
    std::int64_t timestamp = 0;
    const auto kind = streamMessageKind(message, timestamp, error);
    if (!kind) return false;
    // A message the handover turns down is skipped and still counts as handled; only a failed
    // delivery is an error.
    if (!from_current) return !handover_.takeFromOld(*kind, timestamp) || deliverStreamMessage(message, error);
    // Noted before the call below, which may finish the handover. The retired stream is thus
    // collected once, by the message that completes the move.
    const bool moving = !handover_.finished();
    // The handover may hold the new stream's messages back, so one call can give none, or several
    // that came earlier. They are kept as whole messages and decoded only when they are let
    // through.
    for (const auto& taken : handover_.takeFromNew({*kind, timestamp, message}, std::chrono::steady_clock::now())) {
        if (!deliverStreamMessage(taken.bytes, error)) return false;
    }
    if (moving && handover_.finished()) {
        std::lock_guard media_lock(media_mutex_);
        left = std::move(retired_media_);
    }
    return true;
}

std::optional<StreamHandover::Kind> Receiver::streamMessageKind(const Bytes& message, std::int64_t& timestamp,
                                                                std::string& error) {
    if (message.size() < wire::kHeaderBytes) {
        error = "truncated message";
        return std::nullopt;
    }
    const auto header = wire::parseHeader(message.data(), kStreamMessages, error);
    if (!header) return std::nullopt;
    // The length must match exactly, as each message arrives alone: deliverStreamMessage later
    // takes the payload's size from the message and does not look at the header's length again.
    if (header->length != message.size() - wire::kHeaderBytes) {
        error = "a message whose length is not its header's";
        return std::nullopt;
    }
    const std::uint8_t* payload = message.data() + wire::kHeaderBytes;
    if (header->type == wire::MessageType::video) {
        std::size_t metadata_size = 0;
        const auto info = wire::parseVideoPrefix(payload, metadata_size, error);
        if (header->length < wire::kVideoPrefixBytes || !info) {
            if (error.empty()) error = "truncated video header";
            return std::nullopt;
        }
        timestamp = info->timestamp;
        return StreamHandover::kVideo;
    }
    // Parsed here only for the timestamp; deliverStreamMessage parses it again, perhaps much later
    // if the handover holds it.
    const auto audio = wire::parseAudio(payload, header->length, error);
    if (!audio) return std::nullopt;
    timestamp = audio->info.timestamp;
    return StreamHandover::kAudio;
}

bool Receiver::deliverStreamMessage(const Bytes& message, std::string& error) {
    const std::uint8_t* payload = message.data() + wire::kHeaderBytes;
    const std::size_t size = message.size() - wire::kHeaderBytes;
    // Dereferenced without a check because streamMessageKind has already accepted this same
    // header.
    if (wire::parseHeader(message.data(), kStreamMessages, error)->type == wire::MessageType::video) {
        const auto picture = wire::parseVideo(payload, size, error);
        return picture && takeVideoMessage(*picture, size, error);
    }
    const auto audio = wire::parseAudio(payload, size, error);
    if (!audio) return false;
    handleAudio(*audio);
    return true;
}

bool Receiver::takeVideoMessage(const wire::VideoMessage& message, std::size_t size, std::string& error) {
    const auto& info = message.info;
    // A shared picture names a slot of a ring that is attached over the connection, so it has no
    // meaning here.
    if (info.codec == wire::VideoCodec::shared) {
        error = "a shared picture on a network transport";
        return false;
    }
    {
        std::lock_guard lock(queue_mutex_);
        statistics_.video_bytes += static_cast<std::int64_t>(size + wire::kHeaderBytes);
    }
    const std::size_t bytes = tightSize(info.fourcc, info.width, info.height);
    auto* decoded = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (!decoded) {
        error = "no memory for a picture";
        return false;
    }
    bool ok = true;
    if (info.codec == wire::VideoCodec::raw) {
        std::memcpy(decoded, message.picture, bytes);
    } else {
        // Seconds per frame: 30000/1001 gives about 0.0334. A rate of zero gives 0, which stands
        // for unknown.
        const double period_s = info.rate_n > 0 ? static_cast<double>(info.rate_d) / info.rate_n : 0;
        // Uses a decoder of its own, guarded by the handover's lock; receiveVideo decodes with
        // `decoder_` on the network thread without that lock.
        ok = stream_decoder_.decode(info.codec, message.picture, message.picture_size, info.fourcc, info.width,
                             info.height, period_s, decoded, error);
    }
    if (!ok) {
        std::free(decoded);
        return false;
    }
    deliverVideo(info, decoded);
    return true;
}

// The caller holds the socket's lock, which guards the list. The texts are joined without a
// separator, and an empty list still makes a message, with empty text.
Bytes Receiver::connectionMetadataPacket() {
    std::string combined;
    for (const auto& t : connection_metadata_) combined += t;
    return wire::buildMetadata(wire::MessageType::connection_metadata, 0, combined);
}

void Receiver::session(const std::string& address) {
    std::string error;
    net::Socket socket = net::connectTcp(address, kConnectTimeoutMs, error);
    if (!socket.valid()) return;
    net::tuneForStreaming(socket, net::peerIsSameHost(socket));
    runConnection(std::move(socket), address);
}

// Runs one connection from handshake to cleanup. `socket_` points at this function's own
// parameter, so it has to be cleared under the lock on the way out, before the socket is
// destroyed.
void Receiver::runConnection(net::Socket socket, const std::string& address) {
    std::string error;
    {
        // Published at once, so that destruction can interrupt the handshake.
        std::lock_guard lock(socket_mutex_);
        if (stopping_) return;
        socket_ = &socket;
        // Lets writeUpstreamOn recognise a slot given back for an earlier connection and not send
        // it on this one.
        ++connection_number_;
    }
    Handshake agreed;
    const bool welcomed = handshake(socket, agreed, error) && startTransport(socket, agreed, error);
    // Held until `connected_` is set. A tally or connection metadata set meanwhile is either
    // stored before this point and sent below, or waits for the lock and is then written by its
    // own call, so none falls between.
    std::unique_lock lock(socket_mutex_);
    if (!welcomed || stopping_) {
        // Retries repeat the same failure; it is reported once until something else happens.
        const std::string report = address + ": " + error;
        if (!stopping_ && report != last_handshake_failure_) {
            log::limitedLine("failed handshake", "rvx: " + settings_.source_name + " at " + report);
        }
        last_handshake_failure_ = report;
        socket_ = nullptr;
        // Released before stopTransport, because a media thread that is failing may be waiting for
        // this lock in its callback.
        lock.unlock();
        stopTransport();
        return;
    }
    last_handshake_failure_.clear();
    {
        Bytes upstream;
        if (!connection_metadata_.empty()) upstream = connectionMetadataPacket();
        if (tally_set_) {
            const auto tally = wire::buildMetadata(wire::MessageType::metadata, 0, tallyElement(tally_));
            upstream.insert(upstream.end(), tally.begin(), tally.end());
        }
        // Written directly, since writeUpstream would take the lock already held here. The result
        // can be ignored: a broken socket shows at the next read.
        if (!upstream.empty()) writePacket(socket, upstream);
    }
    connected_ = true;
    lock.unlock();

    // A sender may offer a ring only to a receiver that asked for one; pictures and sound come
    // on the connection only when it is their transport.
    const auto allowed = media_                ? kControlOnly
                         : agreed.offered_shared ? wire::kDownstream.with(wire::MessageType::shared_ring)
                                                 : wire::kDownstream;
    net::MessageStream stream(socket);
    wire::MessageHeader header;
    while (!stopping_ && stream.readHeader(header, allowed, error)) {
        if (header.type == wire::MessageType::video) {
            // Video reads its own payload piece by piece, so that a raw picture can go straight
            // into its frame; other messages are read whole first.
            if (!receiveVideo(stream, header.length, error)) break;
            continue;
        }
        if (!stream.readPayload(header.length, error)) break;
        if (header.type == wire::MessageType::shared_ring) {
            const auto offer = wire::parseSharedRing(stream.payload(), stream.payloadSize(), error);
            if (!offer) break;
            attachRing(*offer, address);
            continue;
        }
        if (header.type == wire::MessageType::transport_change) {
            if (!takeTransportChange(socket, agreed, stream.payload(), stream.payloadSize(), error)) break;
            continue;
        }
        if (!handleMessage(header, stream.payload(), stream.payloadSize(), error)) break;
    }
    // Frames the application still holds keep the ring mapped themselves, so letting go of it here
    // does not take their pictures away.
    held_slots_.detach();
    ring_.reset();
    stopTransport();
    // An empty error means the stream ended without a complaint, which is not worth a line in the
    // log.
    if (!error.empty() && !stopping_) {
        log::limitedLine("bad sender", "rvx: closing the connection to " + address + ": " + error);
    }
    lock.lock();
    connected_ = false;
    socket_ = nullptr;
    std::lock_guard statistics_lock(queue_mutex_);
    statistics_.transport.clear();
}

bool Receiver::handleMessage(const wire::MessageHeader& header, const std::uint8_t* payload, std::size_t size,
                             std::string& error) {
    switch (header.type) {
    case wire::MessageType::audio: {
        const auto message = wire::parseAudio(payload, size, error);
        if (!message) return false;
        std::lock_guard handover_lock(stream_mutex_);
        // Sound still arriving on the connection is the old side of a move to multicast; what the
        // handover refuses is dropped without ending the connection.
        if (handover_.takeFromOld(StreamHandover::kAudio, message->info.timestamp)) handleAudio(*message);
        return true;
    }
    case wire::MessageType::metadata: {
        const auto message = wire::parseMetadata(payload, size, error);
        if (!message) return false;
        Item item{kMetadata};
        item.metadata.p_data = copyText(message->text);
        item.metadata.length = static_cast<int>(message->text.size());
        item.metadata.timecode = message->timecode;
        // Without memory for the text the message is dropped and the connection goes on.
        if (item.metadata.p_data) enqueue(std::move(item));
        return true;
    }
    case wire::MessageType::connection_metadata: {
        std::string text(reinterpret_cast<const char*>(payload), size);
        if (text.find('\0') != std::string::npos) {
            error = "connection metadata holds a zero byte";
            return false;
        }
        handleConnectionMetadata(std::move(text));
        return true;
    }
    default:
        error = "unexpected message type " + std::to_string(static_cast<unsigned>(header.type));
        return false;
    }
}

// Reads one picture in steps, checking each size before anything is read or allocated by it. False
// ends the connection, as the stream's position inside the message is then lost.
bool Receiver::receiveVideo(net::MessageStream& stream, std::size_t length, std::string& error) {
    std::uint8_t prefix[wire::kVideoPrefixBytes];
    if (length < sizeof prefix) {
        error = "truncated video header";
        return false;
    }
    if (!stream.readInto(prefix, sizeof prefix, error)) return false;
    std::size_t metadata_size = 0;
    auto parsed = wire::parseVideoPrefix(prefix, metadata_size, error);
    if (!parsed) return false;
    auto& info = *parsed;
    // The check above has made sure that the subtraction cannot wrap, and this one does the same
    // for `picture_size`.
    if (metadata_size > length - sizeof prefix) {
        error = "truncated video metadata";
        return false;
    }
    info.metadata.resize(metadata_size);
    const std::size_t picture_size = length - sizeof prefix - metadata_size;
    if (!wire::checkPictureSize(info, picture_size, error) ||
        !stream.readInto(reinterpret_cast<std::uint8_t*>(info.metadata.data()), metadata_size, error)) {
        return false;
    }
    // Codec data is read whole before the picture is allocated, so a message that never
    // completes costs only the bytes that did arrive.
    std::uint8_t reference[wire::kSharedSlotBytes];
    if (info.codec == wire::VideoCodec::shared && !stream.readInto(reference, sizeof reference, error)) return false;
    const bool sliced = info.codec == wire::VideoCodec::jpeg422 || info.codec == wire::VideoCodec::zstd;
    if (sliced && !stream.readPayload(picture_size, error)) return false;
    {
        std::lock_guard lock(queue_mutex_);
        statistics_.video_bytes += static_cast<std::int64_t>(length + wire::kHeaderBytes);
    }
    // A picture in shared memory is handed out where it lies.
    if (info.codec == wire::VideoCodec::shared) {
        const std::uint8_t* held = holdSharedPicture(info, reference, error);
        if (!held) return false;
        // The cast only fits the parameter; the picture is read, not written. Its address must
        // stay as it is, because releasePicture finds the slot by it.
        deliverVideo(info, const_cast<std::uint8_t*>(held));
        return true;
    }
    auto* decoded = static_cast<std::uint8_t*>(std::malloc(tightSize(info.fourcc, info.width, info.height)));
    if (!decoded) {
        error = "no memory for a picture";
        return false;
    }
    // Raw pictures go straight from the socket into the frame that capture hands out; its pages
    // are filled only as the bytes arrive.
    bool received = false;
    if (info.codec == wire::VideoCodec::raw) {
        received = stream.readInto(decoded, picture_size, error);
    } else {
        const double period_s = info.rate_n > 0 ? static_cast<double>(info.rate_d) / info.rate_n : 0;
        received = decoder_.decode(info.codec, stream.payload(), picture_size, info.fourcc, info.width, info.height,
                                   period_s, decoded, error);
    }
    if (!received) {
        std::free(decoded);
        return false;
    }
    // A connection moving from TCP to multicast: the group's pictures may have come first.
    std::lock_guard handover_lock(stream_mutex_);
    if (!handover_.takeFromOld(StreamHandover::kVideo, info.timestamp)) {
        std::free(decoded);
        return true;
    }
    deliverVideo(info, decoded);
    return true;
}

// Turns a slot reference into a pointer to its picture. The generation check refuses references to
// a ring that has since been replaced. The frame that gets the pointer owns the hold until
// releasePicture.
const std::uint8_t* Receiver::holdSharedPicture(const wire::VideoInfo& info, const std::uint8_t* reference,
                                                std::string& error) {
    const auto slot = wire::parseSharedSlot(reference);
    const std::size_t bytes = tightSize(info.fourcc, info.width, info.height);
    if (!ring_ || slot.generation != ring_generation_ || slot.slot >= ring_->slots() || bytes > ring_->slotBytes()) {
        error = "shared picture outside the attached ring";
        return nullptr;
    }
    const std::uint8_t* held = held_slots_.hold(slot.slot);
    if (!held) {
        error = "shared picture in a slot that was not given back";
        return nullptr;
    }
    std::lock_guard lock(queue_mutex_);
    // The message's own bytes are counted in receiveVideo; this adds the picture, which never
    // crossed the socket.
    statistics_.video_bytes += static_cast<std::int64_t>(bytes);
    return held;
}

// Failing to attach is not an error: the sender is told so in the answer, and the connection goes
// on. Frames from a ring replaced here stay valid, as each keeps its own ring mapped.
void Receiver::attachRing(const wire::SharedRing& offer, const std::string& address) {
    std::string error;
    ring_ = net::SharedPictureRing::attach(offer.name, offer.slots, offer.slot_bytes, error);
    ring_generation_ = offer.generation;
    std::uint64_t connection = 0;
    {
        std::lock_guard lock(socket_mutex_);
        connection = connection_number_;
    }
    if (ring_) {
        held_slots_.attach(ring_, offer.generation, connection);
    } else {
        // Otherwise slots of the previous ring could still be held and given back.
        held_slots_.detach();
    }
    if (!ring_) log::limitedLine("no shared ring", "rvx: pictures from " + address + " come over the connection: " + error);
    writeUpstream(wire::buildSharedRingAnswer({offer.generation, ring_ != nullptr}));
}

// Takes over `decoded`, which may be malloc memory or a shared slot, and sees that it is queued,
// kept as a waiting field or released. Conversion comes first, so both fields of a pair are
// already in the target layout when they are woven.
void Receiver::deliverVideo(const wire::VideoInfo& info, std::uint8_t* decoded) {
    const std::uint32_t target = outputFourcc(settings_.color_format, info.fourcc);
    if (target != info.fourcc) {
        auto* converted = static_cast<std::uint8_t*>(std::malloc(tightSize(target, info.width, info.height)));
        if (converted) {
            const PictureView view{info.width, info.height, info.fourcc, decoded,
                                   static_cast<int>(rowBytes(info.fourcc, info.width))};
            const double period_s = info.rate_n > 0 ? static_cast<double>(info.rate_d) / info.rate_n : 0;
            convertPicture(view, target, converted, conversion_threads_, period_s);
        }
        // Released even when memory for the conversion ran out. A shared slot goes back to its
        // sender here, long before the application frees the frame.
        releasePicture(decoded);
        decoded = converted;
        if (!decoded) return;
    }
    Item item{kVideo};
    auto& v = item.video;
    v.xres = info.width;
    v.yres = info.height;
    v.FourCC = target;
    v.frame_rate_N = info.rate_n;
    v.frame_rate_D = info.rate_d;
    v.picture_aspect_ratio = info.aspect;
    v.frame_format_type = info.frame_format;
    v.timecode = info.timecode;
    v.p_data = decoded;
    v.line_stride_in_bytes = static_cast<int>(rowBytes(target, info.width));
    v.p_metadata = info.metadata.empty() ? nullptr : copyText(info.metadata);
    v.timestamp = info.timestamp;

    const bool field = info.frame_format == RVXlib_frame_format_type_field_0 ||
                       info.frame_format == RVXlib_frame_format_type_field_1;
    if (!field || settings_.allow_fields) {
        enqueue(std::move(item));
        return;
    }
    // Without fields allowed, a field 0 waits for the field 1 that follows it.
    if (info.frame_format == RVXlib_frame_format_type_field_0) {
        // Two fields 0 in a row mean that the first one's partner was lost, so the first is
        // dropped.
        if (has_pending_field_) release(pending_field_);
        pending_field_ = std::move(item);
        has_pending_field_ = true;
        return;
    }
    const auto& first = pending_field_.video;
    // A field 1 without a matching partner is dropped, while a waiting field 0 stays. The height
    // limit applies to the woven frame: fields of 2160 lines just fit into 4320.
    if (!has_pending_field_ || first.xres != v.xres || first.yres != v.yres || first.FourCC != v.FourCC ||
        2 * static_cast<std::size_t>(v.yres) > kMaxPictureHeight) {
        release(item);
        return;
    }
    auto* woven = static_cast<std::uint8_t*>(std::malloc(2 * tightSize(target, v.xres, v.yres)));
    if (woven) {
        weaveFields(first.p_data, v.p_data, target, v.xres, v.yres, woven);
        // The frame keeps field 0's times and metadata; field 1's are released below. Moving an
        // item copies its pointers, so the old one must be reset before anything could release
        // them twice.
        Item frame = std::move(pending_field_);
        releasePicture(frame.video.p_data);
        frame.video.p_data = woven;
        frame.video.yres = 2 * v.yres;
        frame.video.frame_format_type = RVXlib_frame_format_type_interleaved;
        pending_field_ = Item{};
        enqueue(std::move(frame));
    } else {
        release(pending_field_);
    }
    has_pending_field_ = false;
    release(item);
}

void Receiver::handleAudio(const wire::AudioMessage& message) {
    const auto& info = message.info;
    // Four bytes a sample, one channel after the other: 2 channels of 1600 samples take 12800
    // bytes, with a channel stride of 6400.
    const std::size_t bytes = static_cast<std::size_t>(info.channels) * info.samples * 4;
    Item item{kAudio};
    auto& a = item.audio;
    a.p_data = static_cast<float*>(std::malloc(bytes));
    if (!a.p_data) return;
    std::memcpy(a.p_data, message.samples, bytes);
    a.sample_rate = info.sample_rate;
    a.no_channels = info.channels;
    a.no_samples = info.samples;
    a.timecode = info.timecode;
    a.channel_stride_in_bytes = info.samples * 4;
    a.timestamp = info.timestamp;
    enqueue(std::move(item));
}

void Receiver::handleConnectionMetadata(std::string text) {
    const auto capabilities = parseCapabilities(text);
    std::lock_guard lock(queue_mutex_);
    capabilities_ = capabilities;
    // A flag and not a queued item: several changes before the next capture are reported as one,
    // and it cannot be pushed out by frames.
    status_changed_ = true;
    queue_changed_.notify_all();
}

void Receiver::enqueue(Item item) {
    std::optional<Item> dropped;
    {
        std::lock_guard lock(queue_mutex_);
        if (item.kind == kVideo) ++statistics_.video_received;
        // The queue returns the item it removed and does not free it, so its pointers have to be
        // released below.
        dropped = queue_.push(item.kind, std::move(item));
        if (dropped && dropped->kind == kVideo) ++statistics_.video_dropped;
        queue_changed_.notify_all();
    }
    // Outside the queue's lock: giving a shared slot back may write to the connection, whose lock
    // is taken before the queue's elsewhere.
    if (dropped) release(*dropped);
}

// Hands out the next item of a kind the caller gave a pointer for, and its memory with it. Waiting
// items of other kinds that come first are discarded, so a caller that asks only for video also
// throws away sound and metadata. A status change is reported ahead of queued frames.
int Receiver::capture(RVXlib_video_frame_v2_t* video, RVXlib_audio_frame_v2_t* audio,
                      RVXlib_metadata_frame_t* metadata, int timeout_ms) {
    // Fixed once, so being woken or discarding items does not lengthen the wait. With a timeout of
    // 0 the queue is still looked at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lock(queue_mutex_);
    for (;;) {
        queue_changed_.wait_until(lock, deadline, [&] { return status_changed_ || !queue_.empty() || stopping_; });
        if (status_changed_) {
            status_changed_ = false;
            return RVXlib_frame_type_status_change;
        }
        while (!queue_.empty()) {
            Item item = queue_.pop().second;
            if (item.kind == kVideo && video) {
                *video = item.video;
                return RVXlib_frame_type_video;
            }
            if (item.kind == kAudio && audio) {
                *audio = item.audio;
                return RVXlib_frame_type_audio;
            }
            if (item.kind == kMetadata && metadata) {
                *metadata = item.metadata;
                return RVXlib_frame_type_metadata;
            }
            // Outside the lock, as in enqueue.
            lock.unlock();
            release(item);
            // Frames may have come or gone meanwhile; the loop's condition looks at the queue
            // afresh.
            lock.lock();
        }
        if (stopping_ || std::chrono::steady_clock::now() >= deadline) return RVXlib_frame_type_none;
    }
}

// Writes whole packets one at a time, as the lock is held throughout; other callers wait at most
// for the write's deadline. The caller must not hold that lock already. False also when there is
// no connection, or a later one than `connection`: nothing is queued for later.
bool Receiver::writeUpstreamOn(std::uint64_t connection, const Bytes& packet) {
    std::lock_guard lock(socket_mutex_);
    if ((connection != kAnyConnection && connection != connection_number_) || !socket_ || !connected_) return false;
    if (!writePacket(*socket_, packet)) {
        // A message cut off halfway would garble whatever follows it, so the connection is given
        // up; the network thread's read then fails and it reconnects.
        socket_->shutdownBoth();
        return false;
    }
    return true;
}

bool Receiver::writeUpstream(const Bytes& packet) { return writeUpstreamOn(kAnyConnection, packet); }

// Unlike tally and connection metadata, this text is not kept: without a connection it is lost,
// and false tells the caller so.
bool Receiver::sendMetadata(std::int64_t timecode, std::string_view text) {
    if (text.size() > wire::kMaxMetadataBytes) return false;
    return writeUpstream(wire::buildMetadata(wire::MessageType::metadata, timecode, text));
}

// Stored first, so runConnection sends it at the start of each later connection. False means only
// that it was not sent now.
bool Receiver::setTally(const TallyState& tally) {
    {
        std::lock_guard lock(socket_mutex_);
        tally_ = tally;
        tally_set_ = true;
    }
    return writeUpstream(wire::buildMetadata(wire::MessageType::metadata, 0, tallyElement(tally)));
}

void Receiver::addConnectionMetadata(std::string_view text) {
    Bytes packet;
    {
        std::lock_guard lock(socket_mutex_);
        std::size_t total = text.size();
        for (const auto& t : connection_metadata_) total += t.size();
        // The limit applies to the texts joined together, since they travel as one message; a text
        // that would exceed it is left out.
        if (total > wire::kMaxMetadataBytes) return;
        connection_metadata_.emplace_back(text);
        packet = connectionMetadataPacket();
    }
    // Sends the whole set again, not just the new text. It runs after the lock's scope because
    // writeUpstream takes the same lock.
    writeUpstream(packet);
}

void Receiver::clearConnectionMetadata() {
    Bytes packet;
    {
        std::lock_guard lock(socket_mutex_);
        connection_metadata_.clear();
        // Built from the emptied list, so a connected sender receives empty text in place of the
        // earlier set.
        packet = connectionMetadataPacket();
    }
    writeUpstream(packet);
}

bool Receiver::ptzSupported() {
    // Capabilities are replaced by the network thread under the queue's lock, which therefore
    // guards reading them too.
    std::lock_guard lock(queue_mutex_);
    return capabilities_.ptz;
}

std::string Receiver::webControl() {
    std::lock_guard lock(queue_mutex_);
    return capabilities_.web_control;
}

// Adds the losses of running streams to the totals that retire() has collected from stopped ones.
// The two locks are taken one after the other and not nested, so this call adds no lock order of
// its own.
ReceiverStatistics Receiver::statistics() const {
    ReceiverStatistics statistics;
    {
        std::lock_guard lock(queue_mutex_);
        statistics = statistics_;
    }
    std::lock_guard lock(media_mutex_);
    for (const auto* media : {media_.get(), retired_media_.get()}) {
        if (!media) continue;
        const auto losses = media->losses();
        statistics.video_lost += losses.video;
        statistics.audio_lost += losses.audio;
        statistics.datagrams_refused += losses.refused_datagrams;
    }
    return statistics;
}

}  // namespace rvx
