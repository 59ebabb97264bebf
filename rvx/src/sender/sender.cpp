/*
 * Paces the application's pictures and sound, codes them into packets that connections share, and
 * puts them into the connections' queues or sends them to the multicast group. An accept thread
 * admits receivers and collects ended ones, while the connections' own threads call back in to
 * negotiate a transport, deliver upstream metadata and report state changes. Sends work on a
 * snapshot of the connection list, so connections_mutex_ is held only briefly. State changes are
 * signalled through state_changed_ under state_mutex_, which the waiting calls share. start() has
 * to succeed before video is sent, because it creates transports_.
 */
#include "sender/sender.h"

#include "codec/video_codec.h"
#include "log/limited_line.h"
#include "picture/convert.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace rvx {
namespace {

// Upstream metadata that the application has not captured yet: at most this many messages and
// bytes of text, over all connections; beyond them the oldest goes.
constexpr std::size_t kMaxUpstreamQueue = 1000;
constexpr std::size_t kMaxUpstreamBytes = 4 << 20;
// Each connection costs two threads and its queue. At this many, a new connection takes the
// place of the oldest one still without a hello, or is refused when every one has said hello.
constexpr std::size_t kMaxConnections = 64;
// Also the longest that an ended connection goes unnoticed, or that stopping takes to be seen if
// the wake-up fails.
constexpr int kAcceptPollMs = 250;
// Once this has passed the picture goes out anyway, and a full queue drops its oldest one.
constexpr auto kUnclockedRoomWait = std::chrono::seconds(1);
// An unclocked send with nobody to take it waits this long for a receiver, instead of spinning.
constexpr auto kUnclockedIdleWait = std::chrono::milliseconds(10);

// Read once, at construction. An unset or unknown value forces nothing and leaves the choice to
// the configuration.
std::string forcedCodecFromEnvironment() {
    const char* value = std::getenv("RVX_CODEC");
    if (!value) return {};
    const std::string text(value);
    if (text == "raw" || text == "compressed") return text;
    std::fprintf(stderr, "rvx: RVX_CODEC=%s is neither raw nor compressed; ignored\n", value);
    return {};
}

// An IPv6 address has colons of its own, so it needs brackets to set the port apart: "::1" with
// port 5000 becomes "[::1]:5000".
std::string joinAddress(const std::string& host, std::uint16_t port) {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

}  // namespace

Sender::Sender(const Config& config, std::string channel, std::vector<std::string> groups, bool clock_video,
               bool clock_audio)
    : config_(config),
      channel_(std::move(channel)),
      groups_(std::move(groups)),
      clock_video_(clock_video),
      clock_audio_(clock_audio),
      forced_codec_(forcedCodecFromEnvironment()) {
    source_name_ = config_.machine_name + " (" + channel_ + ")";
}

// The order matters. The accept thread is joined first, so that nobody adds connections after the
// list is emptied. The connections are then destroyed while the members their callbacks use still
// exist, and outside connections_mutex_: destroying one joins its threads, which may be waiting
// for that mutex in negotiateTransport. The wake descriptor is closed last, when nothing polls it
// any more.
Sender::~Sender() {
    stopping_ = true;
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        if (write(wake_fd_, &one, sizeof one) < 0) std::perror("rvx: waking the accept thread");
    }
    if (accept_thread_.joinable()) accept_thread_.join();
    announcer_.reset();
    std::vector<std::shared_ptr<SenderConnection>> connections;
    {
        std::lock_guard lock(connections_mutex_);
        connections.swap(connections_);
    }
    for (auto& c : connections) c->close();
    connections.clear();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

// An address that cannot be bound is reported and skipped; starting fails only when none is left.
bool Sender::start(std::string& error) {
    auto addresses = discovery::listenAddresses(config_);
    if (addresses.empty()) {
        error = "no network adaptor is allowed for sending";
        return false;
    }
    std::uint16_t port = 0;
    for (const auto& address : addresses) {
        std::string failure;
        auto socket = net::listenTcp(address, port, failure);
        if (!socket.valid()) {
            std::fprintf(stderr, "rvx: %s\n", failure.c_str());
            continue;
        }
        // The first address bound gets a port chosen by the system, and the later ones must listen
        // on that same port, since the announcer is given just one. A wildcard address cannot
        // serve as a destination, so loopback stands in for it in address_.
        if (port == 0) {
            port = net::localPort(socket);
            address_ = joinAddress(address == "0.0.0.0" || address == "::" ? "127.0.0.1" : address, port);
        }
        listeners_.push_back(std::move(socket));
    }
    if (listeners_.empty()) {
        error = "cannot listen on any allowed address";
        return false;
    }
    // Handshakes use transports_ and the accept thread polls wake_fd_, so both are set before that
    // thread starts. Announcing comes last, when a receiver that hears of the source can already
    // be accepted.
    transports_ = std::make_unique<transport::SenderTransports>(config_, source_name_, addresses);
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    accept_thread_ = std::thread([this] { acceptLoop(); });
    announcer_ = std::make_unique<discovery::Announcer>(config_, source_name_, groups_, port);
    return true;
}

void Sender::acceptLoop() {
    std::vector<pollfd> fds;
    for (const auto& l : listeners_) fds.push_back({l.fd(), POLLIN, 0});
    // Kept as the last entry, which the accept loop below leaves out. If eventfd failed, poll
    // ignores the negative descriptor and the timeout alone ends the wait.
    fds.push_back({wake_fd_, POLLIN, 0});
    while (!stopping_) {
        for (auto& p : fds) p.revents = 0;
        const int ready = poll(fds.data(), fds.size(), kAcceptPollMs);
        if (stopping_) break;
        for (std::size_t i = 0; ready > 0 && i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            net::Socket socket(accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (socket.valid()) admit(std::move(socket));
        }
        // Drop connections whose threads have ended.
        std::vector<std::shared_ptr<SenderConnection>> finished;
        {
            std::lock_guard lock(connections_mutex_);
            for (auto it = connections_.begin(); it != connections_.end();) {
                if ((*it)->finished()) {
                    // Moved out rather than destroyed here: the destructor joins threads, and that
                    // must not happen under connections_mutex_. The last references held here go
                    // at the end of this round, after the waiting calls were notified.
                    finished.push_back(std::move(*it));
                    it = connections_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (!finished.empty()) onConnectionStateChanged();
    }
}

// With 64 connections in the list, a new one gets in only by displacing one without a hello. The
// displaced connection is closed and released after the lock is gone, because its reader thread
// may need connections_mutex_ before it can end.
void Sender::admit(net::Socket socket) {
    std::shared_ptr<SenderConnection> displaced;
    {
        std::lock_guard lock(connections_mutex_);
        if (connections_.size() >= kMaxConnections) {
            // Connections are kept in the order they came, so the first without a hello is the
            // oldest: peers that never say hello cannot keep a real receiver out.
            const auto oldest = std::find_if(connections_.begin(), connections_.end(),
                                             [](const auto& c) { return !c->helloReceived(); });
            if (oldest == connections_.end()) {
                log::limitedLine("refused connection", "rvx: refusing a connection from " +
                                                           net::peerAddressText(socket) + ": " +
                                                           std::to_string(connections_.size()) +
                                                           " receivers are connected already");
                return;
            }
            displaced = std::move(*oldest);
            connections_.erase(oldest);
        }
        // The constructor starts the reader thread while the lock is held, so a negotiation on
        // that thread cannot look through the list before the connection is in it.
        connections_.push_back(std::make_shared<SenderConnection>(std::move(socket), *this));
    }
    if (displaced) {
        log::limitedLine("displaced connection", "rvx: closing a connection without a hello from " +
                                                     displaced->peer() + " to make room for a new one");
        displaced->close();
    }
}

// The copied pointers keep a connection alive for the length of a send even if the accept thread
// removes it meanwhile.
std::vector<std::shared_ptr<SenderConnection>> Sender::readyConnections() {
    std::lock_guard lock(connections_mutex_);
    std::vector<std::shared_ptr<SenderConnection>> ready;
    for (const auto& c : connections_) {
        if (c->ready()) ready.push_back(c);
    }
    return ready;
}

// The environment wins over the configuration. With neither naming a codec, a receiver on this
// host gets raw pictures and one elsewhere compressed ones. The handshake asks once and keeps the
// answer in the connection's wishes.
bool Sender::useCompression(bool same_host) {
    if (!forced_codec_.empty()) return forced_codec_ == "compressed";
    if (config_.codec_mode == "raw") return false;
    if (config_.codec_mode == "compressed") return true;
    return !same_host;
}

std::optional<transport::Negotiation> Sender::negotiateTransport(SenderConnection& connection,
                                                                const wire::Fields& hello,
                                                                const transport::PeerFacts& peer,
                                                                wire::Fields& welcome, std::string& error) {
    const bool candidate = transports_->multicastCandidate(hello, peer);
    // Held to the end, so that two receivers saying hello together cannot both find nobody to
    // share with. Example: A comes alone, finds no sharers and is marked as a candidate; B then
    // finds A, and if multicast is chosen for B, A is offered the same token and group.
    std::lock_guard lock(multicast_mutex_);
    // Multicast pays only when several receivers take the one stream: the first one alone gets
    // the next transport, and moves to the group when a second one comes.
    std::vector<std::shared_ptr<SenderConnection>> sharers;
    if (candidate) {
        std::lock_guard connections_lock(connections_mutex_);
        for (const auto& c : connections_) {
            if (c.get() != &connection && c->sharesMulticastOn(peer.local_ip)) sharers.push_back(c);
        }
    }
    transport::PeerFacts facts = peer;
    facts.multicast_shared = !sharers.empty();
    auto negotiation = transports_->negotiate(hello, facts, welcome, error);
    if (!negotiation) return negotiation;
    // Marked only after a successful negotiation, so a connection that got no transport is not
    // counted as a sharer later.
    if (candidate) connection.markMulticastCandidate(peer.local_ip);
    if (negotiation->transport == transport::Transport::multicast) {
        // at() throws on a missing key, so negotiate must have put the token and the group into
        // the welcome whenever it chooses multicast. A sharer that was offered the move before, or
        // has already moved, ignores the offer.
        const wire::Fields change{{"transport", "multicast"}, {"token", welcome.at("token")}, {"group", welcome.at("group")}};
        for (const auto& c : sharers) c->offerMulticast(change);
    }
    return negotiation;
}

// Runs after the welcome has been written and without multicast_mutex_, so a receiver slow to call
// does not hold up the negotiations of others.
bool Sender::completeTransport(transport::Negotiation& negotiation, const std::function<bool()>& cancelled) {
    return transports_->awaitCaller(negotiation, cancelled);
}

// The set merges duplicates: three receivers on one interface leave one entry, and so one send.
// Taking them out of the list keeps the same frame from also going into their own queues.
std::set<std::string> Sender::takeMulticastConnections(std::vector<std::shared_ptr<SenderConnection>>& connections) {
    std::set<std::string> interfaces;
    std::erase_if(connections, [&](const auto& c) {
        if (c->transportUsed() != transport::Transport::multicast) return false;
        interfaces.insert(c->multicastInterface());
        return true;
    });
    return interfaces;
}

wire::Fields Sender::welcomeFields() {
    return {{"source", source_name_}, {"version", std::to_string(wire::kProtocolVersion)}};
}

// The packet is built on first use and kept until the texts change. With no texts it is still a
// valid message with an empty body, so a new connection has one to send first.
Packet Sender::connectionMetadataPacket() {
    std::lock_guard lock(state_mutex_);
    if (!connection_metadata_packet_) {
        connection_metadata_packet_ =
            std::make_shared<Bytes>(wire::buildMetadata(wire::MessageType::connection_metadata, 0, ""));
    }
    return connection_metadata_packet_;
}

// Called on the connections' reader threads. Old messages go until the new one fits: with
// 4'194'000 bytes queued, 500 more would pass the limit of 4'194'304, so the front is dropped. The
// loop stops at an empty queue, so the new message itself is always kept. Logging waits until the
// lock is released.
void Sender::onUpstreamMetadata(wire::MetadataMessage message) {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(state_mutex_);
        while (!upstream_.empty() && (upstream_.size() >= kMaxUpstreamQueue ||
                                      upstream_bytes_ + message.text.size() > kMaxUpstreamBytes)) {
            upstream_bytes_ -= upstream_.front().text.size();
            upstream_.pop_front();
            ++dropped;
        }
        upstream_bytes_ += message.text.size();
        upstream_.push_back(std::move(message));
        state_changed_.notify_all();
    }
    if (dropped > 0) {
        log::limitedLine("dropped upstream metadata",
                         "rvx: dropped upstream metadata that the application did not capture in time");
    }
}

// The lock is taken although nothing is written under it: a waiter that has just checked its
// condition and is about to sleep holds this mutex, so the notification cannot slip in between and
// be lost.
void Sender::onConnectionStateChanged() {
    std::lock_guard lock(state_mutex_);
    state_changed_.notify_all();
}

// Room at one receiver is enough, so a slow one does not hold back the rest; it loses its oldest
// queued picture instead. A connection that is no longer ready also ends the wait. The
// connections' own mutexes are taken here under state_mutex_, so a connection must never call back
// into the sender while holding its own.
void Sender::waitForVideoRoom(const std::vector<std::shared_ptr<SenderConnection>>& connections) {
    auto has_room = [&] {
        for (const auto& c : connections) {
            if (!c->ready() || c->hasVideoRoom()) return true;
        }
        return false;
    };
    std::unique_lock lock(state_mutex_);
    if (has_room()) return;
    // Receivers on this host give slots back silently; while waiting, the sender asks them to say
    // so on the connection too, which wakes it. Asked before the last look, so none is missed.
    for (const auto& c : connections) c->askForGivenBackMessages(true);
    state_changed_.wait_for(lock, kUnclockedRoomWait, has_room);
    for (const auto& c : connections) c->askForGivenBackMessages(false);
}

void Sender::sendVideo(const VideoSend& frame) {
    const auto& picture = frame.picture;
    // The stride check also refuses negative strides, as a row must hold at least its own pixels.
    if (!picture.data || !isValidPicture(picture.fourcc, picture.width, picture.height) ||
        picture.stride < static_cast<int>(rowBytes(picture.fourcc, picture.width))) {
        return;
    }
    // Held through the pacing wait and the coding: the schedule, the proxy buffer, the encoders
    // and the filling of shared rings all rely on one picture at a time.
    std::lock_guard video_lock(video_mutex_);
    const bool field = frame.frame_format == 2 || frame.frame_format == 3;
    const bool clocked = clock_video_ && frame.rate_n > 0 && frame.rate_d > 0;
    // Counted in half frames so that fields and frames can mix on one schedule. At 30000/1001 the
    // rate becomes 60000/1001: a frame advances by 2 units, about 33.37 ms, and a field by 1,
    // about 16.68 ms.
    std::int64_t timecode = clocked ? video_schedule_.waitForTurn(field ? 1 : 2, 2LL * frame.rate_n, frame.rate_d)
                                    : wallClock100ns();
    // The application's own timecode replaces the stamp but not the pacing, which has already
    // taken place.
    if (frame.timecode != INT64_MAX) timecode = frame.timecode;

    // Taken after the wait, so a receiver that became ready during it gets this picture.
    auto connections = readyConnections();
    std::erase_if(connections, [](const auto& c) { return !c->wishes().video; });
    if (!clocked) {
        // The picture is dropped here; a state change, such as a receiver becoming ready, ends the
        // pause early.
        if (connections.empty()) {
            std::unique_lock lock(state_mutex_);
            state_changed_.wait_for(lock, kUnclockedIdleWait);
            return;
        }
        waitForVideoRoom(connections);
    }

    wire::VideoInfo info;
    info.fourcc = picture.fourcc;
    // Receivers refuse a rate or aspect they cannot use; what the application leaves unusable
    // goes out as an unknown rate and the picture's own shape.
    const bool usable_rate = wire::isUsableFrameRate(frame.rate_n, frame.rate_d);
    info.rate_n = usable_rate ? frame.rate_n : 0;
    info.rate_d = usable_rate ? frame.rate_d : 1;
    info.aspect = wire::isUsableAspect(frame.aspect) ? frame.aspect
                                                     : static_cast<float>(picture.width) / static_cast<float>(picture.height);
    info.frame_format = frame.frame_format >= 0 && frame.frame_format <= 3 ? frame.frame_format : 1;
    info.timecode = timecode;
    info.timestamp = wallClock100ns();
    // Metadata over the limit is left out, and the picture still goes.
    if (frame.metadata.size() <= wire::kMaxMetadataBytes) info.metadata = frame.metadata;
    transports_->noteFrameRate(info.rate_n, info.rate_d);
    // The multicast stream goes once for all its receivers, and only while it has any.
    const auto multicast_interfaces = takeMulticastConnections(connections);

    // One packet per variant that some connection wants: [proxy][compressed]; receivers on this
    // host with a shared ring take raw pictures through it instead.
    Packet variants[2][2];
    // Coded on first demand and then shared, so three receivers of full compressed pictures cost
    // one encoding, and a variant nobody wants costs none.
    auto encoded = [&](const PictureView& view, bool proxy, bool compressed) -> const Packet& {
        Packet& packet = variants[proxy][compressed];
        if (!packet) {
            wire::VideoInfo variant = info;
            variant.width = view.width;
            variant.height = view.height;
            variant.codec = compressed ? codec::compressedCodecFor(view.fourcc) : wire::VideoCodec::raw;
            auto bytes = std::make_shared<Bytes>();
            bytes->reserve(wire::kHeaderBytes + 128 + info.metadata.size() +
                           tightSize(view.fourcc, view.width, view.height));
            wire::appendHeader(*bytes, wire::MessageType::video, 0);
            wire::appendVideoInfo(*bytes, variant);
            const double period_s = variant.rate_n > 0 ? static_cast<double>(variant.rate_d) / variant.rate_n : 0;
            encoders_[proxy].encode(view, variant.codec, config_.codec_quality, period_s, *bytes);
            // The header went in before the payload size was known, so the length is filled in
            // once everything has been appended.
            wire::patchLength(*bytes, 0);
            packet = std::move(bytes);
        }
        return packet;
    };
    std::optional<PictureView> proxy;
    for (const auto& c : connections) {
        const auto& wishes = c->wishes();
        PictureView view = picture;
        if (wishes.proxy) {
            // Scaled at most once a picture, and only if somebody wants it. The view has to stay
            // valid for the rest of the loop, which video_mutex_ ensures by keeping other sends
            // off proxy_storage_.
            if (!proxy) proxy = makeProxy(picture, proxy_storage_);
            view = *proxy;
        }
        wire::VideoInfo variant = info;
        variant.width = view.width;
        variant.height = view.height;
        // True also covers a picture dropped because the receiver is behind, so no packet may
        // follow. False means the ring cannot be used, for instance while its offer is still
        // unanswered, and the picture goes as a packet.
        if (!wishes.compressed && c->sendSharedVideo(variant, view)) continue;
        c->pushVideo(encoded(view, wishes.proxy, wishes.compressed));
    }
    // Multicast receivers take full compressed pictures.
    for (const auto& interface_ip : multicast_interfaces)
        transports_->sendMulticast(interface_ip, *encoded(picture, false, true));
}

void Sender::sendAudio(const AudioSend& frame) {
    if (!frame.data || frame.channels < 1 || frame.channels > wire::kMaxAudioChannels || frame.samples < 1 ||
        frame.samples > wire::kMaxAudioSamples || frame.sample_rate < 1 ||
        frame.sample_rate > wire::kMaxAudioSampleRate) {
        return;
    }
    // Channels lie one after another as 4-byte floats. Without a stride they are taken as packed:
    // with 1600 samples, channel 1 starts at byte 6400. A smaller stride would make channels
    // overlap and is refused.
    const int stride = frame.channel_stride_bytes > 0 ? frame.channel_stride_bytes : frame.samples * 4;
    if (stride < frame.samples * 4) return;
    // Separate from the video mutex, so sound is not delayed while a picture waits for its turn.
    std::lock_guard audio_lock(audio_mutex_);
    std::int64_t timecode = clock_audio_ ? audio_schedule_.waitForTurn(frame.samples, frame.sample_rate, 1)
                                         : wallClock100ns();
    if (frame.timecode != INT64_MAX) timecode = frame.timecode;
    auto connections = readyConnections();
    std::erase_if(connections, [](const auto& c) { return !c->wishes().audio; });
    const auto multicast_interfaces = takeMulticastConnections(connections);
    // Comes after the pacing, so a clocked application keeps its rhythm even when nobody listens.
    if (connections.empty() && multicast_interfaces.empty()) return;
    std::vector<const float*> channels(frame.channels);
    for (int c = 0; c < frame.channels; ++c) {
        channels[c] = reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(frame.data) +
                                                     static_cast<std::size_t>(stride) * c);
    }
    wire::AudioInfo info{frame.sample_rate, frame.channels, frame.samples, timecode, wallClock100ns()};
    const auto packet = std::make_shared<Bytes>(wire::buildAudio(info, channels.data()));
    for (const auto& c : connections) c->pushAudio(packet);
    for (const auto& interface_ip : multicast_interfaces) transports_->sendMulticast(interface_ip, *packet);
}

// Multicast receivers are included, because metadata stays on the connection whatever transport
// the pictures take.
void Sender::broadcastMetadataPacket(const Packet& packet) {
    for (const auto& c : readyConnections()) c->pushMetadata(packet);
}

void Sender::sendMetadata(std::int64_t timecode, std::string_view text) {
    if (text.size() > wire::kMaxMetadataBytes) return;
    if (timecode == INT64_MAX) timecode = wallClock100ns();
    broadcastMetadataPacket(
        std::make_shared<Bytes>(wire::buildMetadata(wire::MessageType::metadata, timecode, text)));
}

// The limit applies to all texts together. One that would exceed it is refused whole, and the
// earlier texts remain. The packet joins the texts in the order they were added and also serves
// receivers that connect later.
void Sender::addConnectionMetadata(std::string_view text) {
    Packet packet;
    {
        std::lock_guard lock(state_mutex_);
        std::size_t total = text.size();
        for (const auto& t : connection_metadata_) total += t.size();
        if (total > wire::kMaxMetadataBytes) return;
        connection_metadata_.emplace_back(text);
        std::string combined;
        for (const auto& t : connection_metadata_) combined += t;
        connection_metadata_packet_ = std::make_shared<Bytes>(
            wire::buildMetadata(wire::MessageType::connection_metadata, 0, combined));
        packet = connection_metadata_packet_;
    }
    // Sent after state_mutex_ is released, so that it is never held while connections_mutex_ is
    // taken.
    broadcastMetadataPacket(packet);
}

void Sender::clearConnectionMetadata() {
    {
        std::lock_guard lock(state_mutex_);
        connection_metadata_.clear();
        connection_metadata_packet_.reset();
    }
    // The dropped packet is rebuilt here without text and sent, which tells connected receivers
    // that the earlier texts are gone. The lock must be free by now, as connectionMetadataPacket
    // takes it itself.
    broadcastMetadataPacket(connectionMetadataPacket());
}

// Gives the oldest message first. A timeout of 0 only looks, and running out of time returns
// nothing.
std::optional<wire::MetadataMessage> Sender::capture(int timeout_ms) {
    std::unique_lock lock(state_mutex_);
    state_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !upstream_.empty(); });
    if (upstream_.empty()) return std::nullopt;
    auto message = std::move(upstream_.front());
    upstream_.pop_front();
    // The size is read from the moved-out message, since the queue no longer has the entry.
    upstream_bytes_ -= message.text.size();
    return message;
}

// Returns as soon as one receiver is ready, without waiting for more; at the deadline the answer
// may be 0.
int Sender::connectionCount(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const int count = static_cast<int>(readyConnections().size());
        if (count > 0 || std::chrono::steady_clock::now() >= deadline) return count;
        std::unique_lock lock(state_mutex_);
        // The count was read without state_mutex_, so a notification may have come before this
        // wait began. Waking after 50 ms at the latest limits that delay.
        state_changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                               std::chrono::milliseconds(50)));
    }
}

// One receiver on program and another on preview give both flags; with no ready receiver neither
// is raised by this loop.
TallyState Sender::combinedTally() {
    TallyState combined;
    for (const auto& c : readyConnections()) {
        const auto t = c->tally();
        combined.on_program |= t.on_program;
        combined.on_preview |= t.on_preview;
    }
    return combined;
}

// The last reported state belongs to the sender, not to the caller, so with several callers a
// change is reported to just one of them. Without a change the call lasts until the deadline and
// returns the current state with `changed` false.
TallyState Sender::tally(int timeout_ms, bool& changed) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto current = combinedTally();
        {
            std::unique_lock lock(state_mutex_);
            changed = !(current == last_reported_tally_);
            if (changed) {
                last_reported_tally_ = current;
                return current;
            }
            if (std::chrono::steady_clock::now() >= deadline) return current;
            state_changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                                   std::chrono::milliseconds(50)));
        }
    }
}

}  // namespace rvx
