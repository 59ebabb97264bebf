// A source on the network: listens for receivers, announces itself, and hands every frame to
// each connection's queue, coded once per kind of connection (raw or compressed, full or proxy).
#pragma once

#include "codec/video_codec.h"
#include "config/rvx_config.h"
#include "discovery/discovery.h"
#include "elements/control_elements.h"
#include "net/socket.h"
#include "picture/picture.h"
#include "sender/frame_schedule.h"
#include "sender/sender_connection.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rvx {

struct VideoSend {
    PictureView picture;
    int rate_n = 0;
    int rate_d = 0;
    float aspect = 0.0f;
    int frame_format = 1;
    std::int64_t timecode = INT64_MAX;
    std::string_view metadata;
};

struct AudioSend {
    int sample_rate = 0;
    int channels = 0;
    int samples = 0;
    std::int64_t timecode = INT64_MAX;
    const float* data = nullptr;
    int channel_stride_bytes = 0;
};

class Sender final : public ConnectionOwner {
public:
    Sender(const Config& config, std::string channel, std::vector<std::string> groups, bool clock_video,
           bool clock_audio);
    ~Sender() override;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Listens and announces; false with a reason when no address could be bound.
    bool start(std::string& error);

    const std::string& sourceName() const { return source_name_; }
    const std::string& address() const { return address_; }

    void sendVideo(const VideoSend& frame);
    void sendAudio(const AudioSend& frame);
    void sendMetadata(std::int64_t timecode, std::string_view text);
    void addConnectionMetadata(std::string_view text);
    void clearConnectionMetadata();

    std::optional<wire::MetadataMessage> capture(int timeout_ms);
    int connectionCount(int timeout_ms);
    // The combined tally; `changed` tells whether it changed since the previous call.
    TallyState tally(int timeout_ms, bool& changed);

    // ConnectionOwner
    wire::Fields welcomeFields() override;
    Packet connectionMetadataPacket() override;
    bool useCompression(bool same_host) override;
    std::optional<transport::Negotiation> negotiateTransport(SenderConnection& connection, const wire::Fields& hello,
                                                             const transport::PeerFacts& peer, wire::Fields& welcome,
                                                             std::string& error) override;
    bool completeTransport(transport::Negotiation& negotiation, const std::function<bool()>& cancelled) override;
    void onUpstreamMetadata(wire::MetadataMessage message) override;
    void onConnectionStateChanged() override;

private:
    void acceptLoop();
    // Takes a new connection in, making room for it when the limit is reached.
    void admit(net::Socket socket);
    std::vector<std::shared_ptr<SenderConnection>> readyConnections();
    void waitForVideoRoom(const std::vector<std::shared_ptr<SenderConnection>>& connections);
    void broadcastMetadataPacket(const Packet& packet);
    // Takes the connections that the multicast stream serves out of the list and returns the
    // interfaces whose stream they need.
    std::set<std::string> takeMulticastConnections(std::vector<std::shared_ptr<SenderConnection>>& connections);
    TallyState combinedTally();

    Config config_;
    std::string channel_;
    std::vector<std::string> groups_;
    bool clock_video_;
    bool clock_audio_;
    std::string source_name_;
    std::string address_;
    std::string forced_codec_;

    std::vector<net::Socket> listeners_;
    std::unique_ptr<transport::SenderTransports> transports_;
    int wake_fd_ = -1;
    std::unique_ptr<discovery::Announcer> announcer_;
    std::thread accept_thread_;
    std::atomic<bool> stopping_{false};

    // One negotiation at a time decides who shares the multicast stream; taken before
    // connections_mutex_.
    std::mutex multicast_mutex_;
    std::mutex connections_mutex_;
    std::vector<std::shared_ptr<SenderConnection>> connections_;

    std::mutex video_mutex_;
    FrameSchedule video_schedule_;
    Bytes proxy_storage_;
    // The compressed stream's coding state, for the full picture and for the proxy.
    codec::PictureEncoder encoders_[2];
    std::mutex audio_mutex_;
    FrameSchedule audio_schedule_;

    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    std::deque<wire::MetadataMessage> upstream_;
    std::size_t upstream_bytes_ = 0;
    std::vector<std::string> connection_metadata_;
    Packet connection_metadata_packet_;
    TallyState last_reported_tally_;
};

}  // namespace rvx
