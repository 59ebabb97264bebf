// Receives one source: connects (finding the source again by name when its address fails),
// decodes and converts pictures on its network thread, and queues frames for capture.
#pragma once

#include "RVXlib.h"
#include "codec/video_codec.h"
#include "config/rvx_config.h"
#include "discovery/discovery.h"
#include "elements/control_elements.h"
#include "net/message_stream.h"
#include "net/shared_picture_ring.h"
#include "net/socket.h"
#include "receiver/held_slots.h"
#include "receiver/stream_handover.h"
#include "queue/kind_queue.h"
#include "transport/media_receiver.h"
#include "wire/messages.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rvx {

struct ReceiverSettings {
    std::string source_name;
    std::string address;
    int color_format = RVXlib_recv_color_format_UYVY_BGRA;
    int bandwidth = RVXlib_recv_bandwidth_highest;
    bool allow_fields = false;
    std::string receiver_name = "rvx receiver";
    // Probed, besides the configuration's mechanisms, when the source is looked up again.
    std::vector<std::string> lookup_addresses;
};

struct ReceiverStatistics {
    std::int64_t video_received = 0;
    std::int64_t video_dropped = 0;
    std::int64_t video_bytes = 0;
    // Frames that a datagram transport lost, in part or all of them; over all connections.
    std::int64_t video_lost = 0;
    std::int64_t audio_lost = 0;
    std::int64_t datagrams_refused = 0;
    std::string transport;  // of the current connection; empty while there is none
};

class Receiver {
public:
    Receiver(const Config& config, ReceiverSettings settings);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    int capture(RVXlib_video_frame_v2_t* video, RVXlib_audio_frame_v2_t* audio, RVXlib_metadata_frame_t* metadata,
                int timeout_ms);
    // Frees a captured video frame; a picture in a sender's shared ring gives its slot back.
    void freeVideo(const RVXlib_video_frame_v2_t& video);

    bool sendMetadata(std::int64_t timecode, std::string_view text);
    bool setTally(const TallyState& tally);
    void addConnectionMetadata(std::string_view text);
    void clearConnectionMetadata();

    bool connected() const { return connected_; }
    bool ptzSupported();
    std::string webControl();
    ReceiverStatistics statistics() const;

    // Speaks the protocol on a connection already made to a sender until it ends: after
    // connecting, and for the connection fuzzer, which hands in one end of a socket pair.
    void runConnection(net::Socket socket, const std::string& address);

private:
    enum Kind : std::size_t { kVideo, kAudio, kMetadata };
    struct Item {
        Kind kind = kVideo;
        RVXlib_video_frame_v2_t video{};
        RVXlib_audio_frame_v2_t audio{};
        RVXlib_metadata_frame_t metadata{};
    };

    void run();
    // The address discovery now reports for the source's name; unchanged when it is not listed.
    void resolveAddress(std::string& address);
    void session(const std::string& address);
    struct Handshake {
        bool offered_shared = false;  // the hello asked for a shared ring
        std::string offered_transports;
        std::unique_ptr<transport::MediaSource> udp_source;  // opened when the hello offered UDP
        wire::Fields welcome;
    };
    // Sends the hello and reads the welcome.
    bool handshake(const net::Socket& socket, Handshake& handshake, std::string& error);
    // Sets up the transport that the welcome names for pictures and sound; false with a reason
    // when it names one the hello did not offer, or it cannot be reached.
    bool startTransport(const net::Socket& socket, Handshake& handshake, std::string& error);
    // Joins the multicast group that the fields name ("group"), if this receiver takes
    // multicast from the sender.
    std::unique_ptr<transport::MediaSource> joinMulticast(const wire::Fields& fields, const std::string& sender_ip,
                                                          const std::string& local_ip, std::string& error);
    // Makes `source` the connection's current datagram stream. Under media_mutex_.
    void startMedia(std::unique_ptr<transport::MediaSource> source, std::uint64_t token, const std::string& sender_ip);
    // The sender moves the connection to its multicast group: joins it beside the current
    // stream, answers, and leaves the old stream after the overlap. False (with a reason) when
    // the move must end the connection.
    bool takeTransportChange(const net::Socket& socket, const Handshake& agreed, const std::uint8_t* payload,
                             std::size_t size, std::string& error);
    // A whole video or audio message from a datagram transport; `from_current` tells whether it
    // came on the connection's current stream or the one it is leaving.
    bool handleStreamMessage(const Bytes& message, bool from_current, std::string& error);
    bool takeStreamMessage(const Bytes& message, bool from_current, std::unique_ptr<transport::MediaReceiver>& left,
                           std::string& error);
    // A checked message's kind and the sender's timestamp; nothing, with a reason, for one that
    // is not a whole video or audio message.
    static std::optional<StreamHandover::Kind> streamMessageKind(const Bytes& message, std::int64_t& timestamp,
                                                                 std::string& error);
    // Decodes and queues a message that streamMessageKind() took.
    bool deliverStreamMessage(const Bytes& message, std::string& error);
    bool takeVideoMessage(const wire::VideoMessage& message, std::size_t size, std::string& error);
    // Ends a datagram stream, counting what it lost.
    void retire(std::unique_ptr<transport::MediaReceiver> media);
    // Ends the datagram transport of a connection.
    void stopTransport();
    bool handleMessage(const wire::MessageHeader& header, const std::uint8_t* payload, std::size_t size,
                       std::string& error);
    bool receiveVideo(net::MessageStream& stream, std::size_t length, std::string& error);
    // The picture in a slot of the attached ring, held for the frame that will carry it.
    const std::uint8_t* holdSharedPicture(const wire::VideoInfo& info, const std::uint8_t* reference,
                                          std::string& error);
    // Attaches the ring a sender offers, or says it cannot; pictures then come as packets.
    void attachRing(const wire::SharedRing& offer, const std::string& address);
    // Converts to the wanted layout, weaves fields when asked to, and queues; takes `decoded`
    // (malloc'd, or a held slot).
    void deliverVideo(const wire::VideoInfo& info, std::uint8_t* decoded);
    // Frees a picture: malloc'd, or a held slot, which goes back to the sender.
    void releasePicture(const void* data);
    void handleAudio(const wire::AudioMessage& message);
    void handleConnectionMetadata(std::string text);
    void enqueue(Item item);
    bool writeUpstream(const Bytes& packet);
    // The same, only while connection `connection` is the one open (any, for 0).
    bool writeUpstreamOn(std::uint64_t connection, const Bytes& packet);
    Bytes connectionMetadataPacket();
    void release(Item& item);
    void sleepBeforeRetry();

    Config config_;
    ReceiverSettings settings_;
    std::unique_ptr<discovery::Browser> browser_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    std::string last_handshake_failure_;

    // Upstream writes from any thread; the socket is replaced only under this lock, and each
    // connection gets the next number.
    std::mutex socket_mutex_;
    net::Socket* socket_ = nullptr;
    std::uint64_t connection_number_ = 0;
    std::vector<std::string> connection_metadata_;
    bool tally_set_ = false;
    TallyState tally_;

    mutable std::mutex queue_mutex_;
    std::condition_variable queue_changed_;
    KindQueue<Item, 3> queue_;
    bool status_changed_ = false;
    Capabilities capabilities_;
    ReceiverStatistics statistics_;

    // Network-thread state: the connection's shared ring, the decoder and the field pairs being
    // woven.
    codec::PictureDecoder decoder_;
    // The datagram streams' decoder, under stream_mutex_: one of them may run beside the
    // connection's own pictures during a move.
    codec::PictureDecoder stream_decoder_;
    std::shared_ptr<net::SharedPictureRing> ring_;
    // Replaced by the network thread under media_mutex_, so that statistics() can read its losses.
    mutable std::mutex media_mutex_;
    std::unique_ptr<transport::MediaReceiver> media_;
    std::shared_ptr<std::atomic<bool>> media_current_;  // false once media_ is being left
    // The datagram stream left for multicast, until the hand-over is over.
    std::unique_ptr<transport::MediaReceiver> retired_media_;
    // Pictures and sound as they are taken while the connection moves to multicast; a lock
    // around it serialises the two streams (and the connection's own) that deliver meanwhile.
    std::mutex stream_mutex_;
    StreamHandover handover_;
    // The current stream's delay: RUDP's latency, nothing for the others.
    std::chrono::milliseconds stream_latency_{0};
    std::uint32_t ring_generation_ = 0;
    // Frames of the application and of the queue that point into shared rings.
    HeldSlots held_slots_;
    // What delivering a picture keeps: the threads its layout conversion needs, and a field 0
    // waiting for its field 1.
    codec::ThreadBudget conversion_threads_;
    Item pending_field_{};
    bool has_pending_field_ = false;
};

}  // namespace rvx
