// One receiver's connection on the sending side: a reader thread that does the handshake and
// takes upstream messages, and a writer thread that drains this connection's own queue, so a
// slow receiver only ever loses frames of its own.
#pragma once

#include "elements/control_elements.h"
#include "net/shared_picture_ring.h"
#include "net/socket.h"
#include "picture/picture.h"
#include "queue/kind_queue.h"
#include "transport/sender_transports.h"
#include "wire/messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rvx {

using Packet = std::shared_ptr<const Bytes>;

// What the sender offers the connection, and where upstream messages go. Called from the
// connection's threads.
class SenderConnection;

class ConnectionOwner {
public:
    virtual ~ConnectionOwner() = default;
    virtual wire::Fields welcomeFields() = 0;
    virtual Packet connectionMetadataPacket() = 0;
    virtual bool useCompression(bool same_host) = 0;
    // Picks and prepares the connection's transport, adding its keys to the welcome; nothing
    // when the two ends share none.
    virtual std::optional<transport::Negotiation> negotiateTransport(SenderConnection& connection,
                                                                     const wire::Fields& hello,
                                                                     const transport::PeerFacts& peer,
                                                                     wire::Fields& welcome, std::string& error) = 0;
    // After the welcome: completes a transport that needs the receiver's answer (RUDP's call).
    virtual bool completeTransport(transport::Negotiation& negotiation, const std::function<bool()>& cancelled) = 0;
    virtual void onUpstreamMetadata(wire::MetadataMessage message) = 0;
    virtual void onConnectionStateChanged() = 0;
};

// What the receiver asked for in its hello.
struct ConnectionWishes {
    bool video = true;
    bool audio = true;
    bool proxy = false;
    bool compressed = false;
};

class SenderConnection {
public:
    SenderConnection(net::Socket socket, ConnectionOwner& owner);
    ~SenderConnection();
    SenderConnection(const SenderConnection&) = delete;
    SenderConnection& operator=(const SenderConnection&) = delete;

    // Ready: the handshake is done and the connection is alive.
    bool ready() const { return ready_ && !closed_; }
    // The receiver's hello has arrived: from then on the connection belongs to a real receiver.
    bool helloReceived() const { return hello_received_; }
    // Both threads have ended; the connection can be dropped.
    bool finished() const { return reader_done_ && writer_done_; }
    const ConnectionWishes& wishes() const { return wishes_; }
    // Set with the handshake, and to multicast once the receiver joined the group it was moved
    // to: the transport of its pictures and sound. For multicast the sender sends the stream of
    // the connection's interface, not the connection.
    transport::Transport transportUsed() const { return transport_; }
    const std::string& multicastInterface() const { return multicast_interface_; }
    // Marks the connection as one that the multicast stream of `interface_ip` could serve; set
    // once, during the negotiation.
    void markMulticastCandidate(const std::string& interface_ip);
    // The connection could share the multicast stream of `interface_ip` and is still open.
    bool sharesMulticastOn(const std::string& interface_ip) const;
    // Asks the receiver (once) to move its pictures and sound to the multicast group that the
    // fields name; the connection moves when the receiver says it joined.
    void offerMulticast(const wire::Fields& change);
    const std::string& peer() const { return peer_; }
    TallyState tally() const;

    void pushVideo(const Packet& packet);
    // Hands a raw picture over through the connection's shared ring when the receiver has one
    // attached: true when the picture went that way or was dropped for a busy receiver, false
    // when it must travel as a packet.
    bool sendSharedVideo(wire::VideoInfo info, const PictureView& picture);
    void pushAudio(const Packet& packet);
    void pushMetadata(const Packet& packet);
    // Whether a picture would be taken now (for an unclocked sender, which waits for room).
    bool hasVideoRoom();
    // While the sender waits for room: asks the receiver to tell of each slot it gives back on the
    // connection too, which wakes the sender; otherwise slots come back silently in the ring.
    void askForGivenBackMessages(bool ask);
    std::int64_t droppedVideo() const { return dropped_video_; }

    // Ends the connection; the threads finish soon after.
    void close();

private:
    enum Kind : std::size_t { kVideo, kAudio, kMetadata };

    void readLoop();
    void writeLoop();
    bool handshake();
    // Writes a whole packet, or fails when the receiver does not take it in time.
    bool write(const Bytes& packet);
    // Writes a shared-slot notice from the sending thread when nothing waits before it, so that
    // a picture through the ring wakes no writer thread; false when it must be queued instead.
    bool writeNoticeNow(const Bytes& notice);
    void push(Kind kind, const Packet& packet);
    void fail(const std::string& reason);
    // Creates a ring for pictures of `bytes` and announces it; false when none can be made.
    bool offerRing(std::size_t bytes);
    void takeRingAnswer(const wire::SharedRingAnswer& answer);
    // A receiver's message that it gave a slot back: the sender looks at the ring's marks again.
    void takeFreedSlot(const wire::SharedSlot& slot);
    // False when the answer comes to no offer, or a second time.
    bool takeTransportChangeAnswer(bool joined);
    // A slot of the attached ring that the receiver has given back, or -1. Under the lock.
    int freeSlotLocked() const;
    // Takes the slots that the receiver marked given back in the ring. Under the lock.
    void collectGivenBackLocked();

    net::Socket socket_;
    ConnectionOwner& owner_;
    std::chrono::steady_clock::time_point accepted_at_;
    std::string peer_;
    bool same_host_ = false;
    ConnectionWishes wishes_;
    std::atomic<transport::Transport> transport_{transport::Transport::tcp};
    // Written before multicast_candidate_ is set, read only after it is.
    std::string multicast_interface_;
    std::atomic<bool> multicast_candidate_{false};
    std::atomic<bool> multicast_offered_{false};
    bool multicast_answered_ = false;  // reader thread only
    // Pictures and sound of a unicast datagram transport; used by the writer thread, and
    // released by it under write_mutex_ once the connection moved to the group (the sending
    // thread looks at it under that lock too).
    std::unique_ptr<transport::MediaLink> media_;

    // The shared ring for a receiver on this host that asked for one. Replaced only by the
    // sending thread; the answer arrives on the reader thread.
    std::atomic<bool> shares_pictures_{false};
    std::unique_ptr<net::SharedPictureRing> ring_;
    std::uint32_t ring_generation_ = 0;
    bool ring_attached_ = false;
    std::uint32_t filled_slots_ = 0;  // a bit per slot that the receiver has not given back

    // One writer of the socket at a time: the writer thread from taking an item until it is out,
    // or the sending thread writing a notice; locked before mutex_.
    std::mutex write_mutex_;
    // The rest of a notice that the socket took only in part, under write_mutex_; the writer
    // thread sends it before anything else.
    Bytes unfinished_notice_;

    mutable std::mutex mutex_;
    bool has_unfinished_notice_ = false;
    std::condition_variable wake_writer_;
    KindQueue<Packet, 3> queue_;
    TallyState tally_;

    std::atomic<bool> hello_received_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> reader_done_{false};
    std::atomic<bool> writer_done_{false};
    std::atomic<std::int64_t> dropped_video_{0};
    std::thread reader_;
    std::thread writer_;
};

}  // namespace rvx
