#include "sender/sender_connection.h"

#include "codec/video_codec.h"
#include "log/limited_line.h"
#include "net/message_stream.h"
#include "transport/udp_transport.h"

#include <bit>
#include <utility>

namespace rvx {
namespace {

// From the connection's acceptance to the end of its hello, however the bytes trickle in.
constexpr auto kHelloTime = std::chrono::seconds(5);
// A receiver that takes none of a message for this long (and a second more for each MiB of it)
// loses its connection.
constexpr auto kWriteTime = std::chrono::seconds(10);
// Per-connection queue limits of video, audio and metadata: beyond them the oldest item of that
// kind is dropped.
constexpr std::array<std::size_t, 3> kQueueLimits = {2, 100, 1000};
// Slots of a shared ring. The receiver hands its slots out as the frames it captures, so some
// are held by its application (one shown for a display refresh, another captured meanwhile) and
// its capture queue; one more is on its way and one being written, and one spare for jitter.
constexpr std::uint32_t kRingSlots = 6;
// The pictures an unclocked sender puts into the ring before the receiver gives one back: no more
// than its capture queue keeps.
constexpr std::uint32_t kUnclockedSlotsAhead = 4;

bool listsCodec(const wire::Fields& fields, std::string_view codec) {
    const auto it = fields.find("codecs");
    return it != fields.end() && transport::listsName(it->second, codec);
}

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
    : socket_(std::move(socket)), owner_(owner), accepted_at_(std::chrono::steady_clock::now()), queue_(kQueueLimits) {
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
    if (!closed_) log::limitedLine("bad receiver", "rvx: closing the connection from " + peer_ + ": " + reason);
    close();
}

TallyState SenderConnection::tally() const {
    std::lock_guard lock(mutex_);
    return tally_;
}

bool SenderConnection::write(const Bytes& packet) {
    const auto deadline = net::transferDeadline(std::chrono::steady_clock::now(), packet.size(), kWriteTime);
    if (net::writeAll(socket_, packet.data(), packet.size(), deadline)) return true;
    if (std::chrono::steady_clock::now() >= deadline) fail("the receiver stopped taking its stream");
    return false;
}

bool SenderConnection::handshake() {
    net::MessageStream stream(socket_);
    wire::MessageHeader header;
    std::string error;
    if (!stream.read(header, wire::kBeforeHello, error, accepted_at_ + kHelloTime)) {
        if (!error.empty()) fail("no hello: " + error);
        return false;
    }
    const auto fields = wire::parseHandshake(stream.payload(), stream.payloadSize(), error);
    if (!fields) {
        fail(error);
        return false;
    }
    hello_received_ = true;
    const int bandwidth = parseInt(*fields, "bandwidth", 100);
    wishes_.video = bandwidth != 10 && bandwidth != -10;
    wishes_.audio = bandwidth != -10;
    wishes_.proxy = bandwidth == 0;
    wishes_.compressed = owner_.useCompression(same_host_);
    shares_pictures_ = same_host_ && !wishes_.compressed && listsCodec(*fields, wire::kSharedCodecName);

    auto welcome = owner_.welcomeFields();
    welcome["codec"] = wishes_.compressed ? "compressed" : "raw";
    const transport::PeerFacts facts{peer_, transport::localAddressText(socket_), same_host_,
                                     wishes_.video && wishes_.audio && !wishes_.proxy && wishes_.compressed};
    std::string no_transport;
    auto negotiation = owner_.negotiateTransport(*this, *fields, facts, welcome, no_transport);
    const auto packet = wire::buildHandshake(wire::MessageType::welcome, welcome);
    if (!write(packet)) {
        close();
        return false;
    }
    if (!negotiation) {
        fail(no_transport);
        return false;
    }
    if (!owner_.completeTransport(*negotiation, [this] { return closed_.load(); })) {
        fail("the receiver did not call over RUDP");
        return false;
    }
    media_ = std::move(negotiation->link);
    transport_ = negotiation->transport;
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
        while (!closed_ && stream.read(header, wire::kUpstream, error)) {
            if (header.type == wire::MessageType::shared_ring_answer) {
                const auto answer = wire::parseSharedRingAnswer(stream.payload(), stream.payloadSize(), error);
                if (!answer) break;
                takeRingAnswer(*answer);
                continue;
            }
            if (header.type == wire::MessageType::shared_slot_free) {
                const auto slot = wire::parseSharedSlotFree(stream.payload(), stream.payloadSize(), error);
                if (!slot) break;
                takeFreedSlot(*slot);
                continue;
            }
            if (header.type == wire::MessageType::transport_change_answer) {
                const auto joined = wire::parseTransportChangeAnswer(stream.payload(), stream.payloadSize(), error);
                if (!joined) break;
                if (!takeTransportChangeAnswer(*joined)) {
                    error = "an answer to no transport change";
                    break;
                }
                continue;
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
    // Once the connection moved to the group, its own stream goes: after what was queued for it
    // has gone out and had the link's time to arrive.
    constexpr auto kNotLeaving = std::chrono::steady_clock::time_point::max();
    auto release_at = kNotLeaving;
    bool released = false;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            const auto leaving = [&] { return media_ && transport_ == transport::Transport::multicast; };
            const auto woken = [&] {
                return closed_ || !queue_.empty() || has_unfinished_notice_ || (leaving() && release_at == kNotLeaving);
            };
            if (release_at != kNotLeaving) {
                wake_writer_.wait_until(lock, release_at, woken);
            } else {
                wake_writer_.wait(lock, woken);
            }
            if (closed_) break;
            if (leaving() && release_at == kNotLeaving && queue_.pending(kVideo) == 0 && queue_.pending(kAudio) == 0)
                release_at = std::chrono::steady_clock::now() + media_->drainTime();
        }
        std::lock_guard write_lock(write_mutex_);
        if (release_at != kNotLeaving && std::chrono::steady_clock::now() >= release_at) {
            media_.reset();
            release_at = kNotLeaving;
            released = true;
        }
        std::optional<std::pair<std::size_t, Packet>> item;
        bool unfinished = false;
        {
            std::lock_guard lock(mutex_);
            unfinished = std::exchange(has_unfinished_notice_, false);
            if (!queue_.empty()) item = queue_.pop();
        }
        if (unfinished && !write(unfinished_notice_)) {
            close();
            break;
        }
        unfinished_notice_.clear();
        if (!item) continue;
        if (item->first == kVideo) owner_.onConnectionStateChanged();
        const bool media = item->first != kMetadata;
        // The group serves a connection whose own stream has gone; a picture queued just before
        // the move is not sent again.
        if (media && released) continue;
        // Metadata and control stay on the connection; pictures and sound take its transport.
        const bool sent = media && media_ ? media_->send(*item->second) : write(*item->second);
        if (!sent) {
            close();
            break;
        }
        // What the old stream still carries after the move needs its time to arrive too.
        if (media && media_) release_at = kNotLeaving;
    }
    writer_done_ = true;
}

bool SenderConnection::writeNoticeNow(const Bytes& notice) {
    // Behind a writer that is busy, or behind queued items, the notice keeps its place in line.
    std::unique_lock write_lock(write_mutex_, std::try_to_lock);
    if (!write_lock.owns_lock() || media_) return false;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !queue_.empty() || has_unfinished_notice_) return false;
    }
    const long sent = net::writeNow(socket_, notice.data(), notice.size());
    if (sent < 0) {
        close();
        return true;
    }
    if (sent == 0) return false;
    if (static_cast<std::size_t>(sent) < notice.size()) {
        unfinished_notice_.assign(notice.begin() + sent, notice.end());
        std::lock_guard lock(mutex_);
        has_unfinished_notice_ = true;
        wake_writer_.notify_one();
    }
    return true;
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

bool SenderConnection::offerRing(std::size_t bytes) {
    std::string error;
    auto ring = net::SharedPictureRing::create(kRingSlots, bytes, error);
    if (!ring) {
        log::limitedLine("no shared ring", "rvx: pictures to " + peer_ + " go over the connection: " + error);
        shares_pictures_ = false;
        return false;
    }
    wire::SharedRing offer{ring_generation_ + 1, ring->slots(), ring->slotBytes(), ring->name()};
    {
        std::lock_guard lock(mutex_);
        ring_ = std::move(ring);
        ring_generation_ = offer.generation;
        ring_attached_ = false;
        filled_slots_ = 0;
    }
    push(kMetadata, std::make_shared<const Bytes>(wire::buildSharedRing(offer)));
    return true;
}

void SenderConnection::takeRingAnswer(const wire::SharedRingAnswer& answer) {
    std::lock_guard lock(mutex_);
    if (!ring_ || answer.generation != ring_generation_) return;
    ring_->unlinkName();
    ring_attached_ = answer.attached;
    // A receiver that cannot attach (another user, a separate /dev/shm) gets packets from now on.
    if (!answer.attached) shares_pictures_ = false;
}

void SenderConnection::takeFreedSlot(const wire::SharedSlot& slot) {
    {
        std::lock_guard lock(mutex_);
        if (!ring_ || slot.generation != ring_generation_ || slot.slot >= ring_->slots()) return;
        // The message only wakes the sender: the mark in the ring is what gives the slot back, so
        // that a message arriving after the slot was already taken up again frees nothing.
        collectGivenBackLocked();
    }
    owner_.onConnectionStateChanged();
}

void SenderConnection::markMulticastCandidate(const std::string& interface_ip) {
    if (multicast_candidate_) return;
    multicast_interface_ = interface_ip;
    multicast_candidate_ = true;
}

bool SenderConnection::sharesMulticastOn(const std::string& interface_ip) const {
    return multicast_candidate_ && !closed_ && multicast_interface_ == interface_ip;
}

void SenderConnection::offerMulticast(const wire::Fields& change) {
    if (!multicast_candidate_ || transport_ == transport::Transport::multicast || multicast_offered_.exchange(true))
        return;
    // On the connection, in order with the pictures queued before it: the receiver joins the
    // group while the old stream still runs.
    push(kMetadata, std::make_shared<const Bytes>(wire::buildHandshake(wire::MessageType::transport_change, change)));
}

bool SenderConnection::takeTransportChangeAnswer(bool joined) {
    if (!multicast_offered_ || multicast_answered_) return false;
    multicast_answered_ = true;
    // What is queued still goes out on the old stream; from now on the group serves it, and the
    // writer lets the old stream go.
    if (joined) {
        std::lock_guard lock(mutex_);
        transport_ = transport::Transport::multicast;
        wake_writer_.notify_one();
    }
    owner_.onConnectionStateChanged();
    return true;
}

void SenderConnection::collectGivenBackLocked() {
    if (ring_ && ring_attached_) filled_slots_ &= ~ring_->takeGivenBack();
}

void SenderConnection::askForGivenBackMessages(bool ask) {
    std::lock_guard lock(mutex_);
    if (ring_ && ring_attached_) ring_->askForMessages(ask);
}

int SenderConnection::freeSlotLocked() const {
    if (!ring_ || !ring_attached_) return -1;
    for (std::uint32_t slot = 0; slot < ring_->slots(); ++slot) {
        if (!(filled_slots_ & (1u << slot))) return static_cast<int>(slot);
    }
    return -1;
}

bool SenderConnection::sendSharedVideo(wire::VideoInfo info, const PictureView& picture) {
    if (!shares_pictures_) return false;
    const std::size_t bytes = tightSize(picture.fourcc, picture.width, picture.height);
    int slot = -1;
    {
        std::unique_lock lock(mutex_);
        if (!ring_ || ring_->slotBytes() < bytes) {
            lock.unlock();
            offerRing(bytes);
            return false;
        }
        if (!ring_attached_) return false;
        // Like the packet queue, a receiver that has not taken the last picture loses this one.
        collectGivenBackLocked();
        if (queue_.pending(kVideo) == 0) slot = freeSlotLocked();
        if (slot < 0) {
            ++dropped_video_;
            return true;
        }
        filled_slots_ |= 1u << slot;
    }
    // Only this thread fills slots or replaces the ring, so the copy needs no lock.
    codec::copyPicture(picture, ring_->slotData(static_cast<std::uint32_t>(slot)));
    info.codec = wire::VideoCodec::shared;
    auto packet = std::make_shared<Bytes>();
    wire::appendHeader(*packet, wire::MessageType::video, 0);
    wire::appendVideoInfo(*packet, info);
    wire::appendSharedSlot(*packet, {ring_generation_, static_cast<std::uint32_t>(slot)});
    wire::patchLength(*packet, 0);
    if (!writeNoticeNow(*packet)) push(kVideo, packet);
    return true;
}

bool SenderConnection::hasVideoRoom() {
    std::lock_guard lock(mutex_);
    if (queue_.pending(kVideo) != 0) return false;
    collectGivenBackLocked();
    // Through the ring, an unclocked sender goes only as far ahead of the receiver as its capture
    // queue holds, so that the receiver takes every picture instead of dropping the oldest.
    if (!shares_pictures_ || !ring_attached_) return true;
    return std::popcount(filled_slots_) < static_cast<int>(kUnclockedSlotsAhead) && freeSlotLocked() >= 0;
}

}  // namespace rvx
