// A receiver's side of a connection, any bytes at all, fed to a real SenderConnection through a
// socket pair. Checked: the connection ends soon after the bytes do; it reads no further than
// the first header that its state refuses (a hello first, then only upstream types); and
// nothing reaches the application before a hello has been taken.
#include "connection_fuzzing.h"
#include "sender/sender_connection.h"
#include "transport/sender_transports.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace rvx;

namespace {

constexpr auto kEndWithin = std::chrono::seconds(3);

// The sender's own negotiation, with the switches that open no socket of their own: no multicast
// stream and no RUDP listener (a peer on this host keeps TCP anyway).
Config fuzzConfig() {
    Config config;
    config.multicast_send_enable = false;
    config.rudp_send_enable = false;
    return config;
}

class Owner final : public ConnectionOwner {
public:
    wire::Fields welcomeFields() override { return {{"source", "FUZZ (fuzz)"}, {"version", "1"}}; }
    Packet connectionMetadataPacket() override {
        return std::make_shared<Bytes>(wire::buildMetadata(wire::MessageType::connection_metadata, 0, "<c/>"));
    }
    bool useCompression(bool) override { return false; }
    std::optional<transport::Negotiation> negotiateTransport(SenderConnection&, const wire::Fields& hello,
                                                             const transport::PeerFacts& peer, wire::Fields& welcome,
                                                             std::string& error) override {
        return transports.negotiate(hello, peer, welcome, error);
    }
    bool completeTransport(transport::Negotiation& negotiation, const std::function<bool()>& cancelled) override {
        return transports.awaitCaller(negotiation, cancelled);
    }
    void onUpstreamMetadata(wire::MetadataMessage message) override {
        if (message.text.find('\0') != std::string::npos) std::abort();
        const SenderConnection* current = connection;
        if (current && !current->helloReceived()) std::abort();
        ++upstream;
    }
    void onConnectionStateChanged() override {}

    transport::SenderTransports transports{fuzzConfig(), "FUZZ (fuzz)", {}};
    std::atomic<SenderConnection*> connection{nullptr};
    std::atomic<int> upstream{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::FedConnection fed(data, size);
    Owner owner;
    {
        SenderConnection connection(std::move(fed.connection), owner);
        owner.connection = &connection;
        const auto until = std::chrono::steady_clock::now() + kEndWithin;
        while (!connection.finished()) {
            if (std::chrono::steady_clock::now() > until) std::abort();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const std::size_t consumed = size - fed.unread();
        if (consumed > fuzzing::readableBytes(data, size, wire::kBeforeHello, wire::kUpstream)) std::abort();
        if (owner.upstream > 0 && !connection.helloReceived()) std::abort();
        owner.connection = nullptr;
    }
    // A welcome answers every hello taken, and nothing else ever goes out first.
    const std::string replies = fed.replies();
    if (!replies.empty() && (replies.size() < wire::kHeaderBytes || replies[0] != 2)) std::abort();
    return 0;
}
