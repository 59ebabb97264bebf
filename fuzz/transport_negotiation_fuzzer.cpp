// A receiver's hello of any fields, taken by the sender's real transport negotiation with any of
// its switches (but multicast and RUDP, which would open streams and listeners of their own) for a
// receiver on another host at 127.0.0.1. Checked: the welcome always names a transport; a chosen
// one was offered by the hello (TCP when it offers none) and is allowed by the switches; a
// datagram transport carries its token in the welcome and has its link; nothing else is chosen.
// The first byte holds the switches, the rest is the hello's payload.
#include "transport/sender_transports.h"
#include "wire/messages.h"

#include <cstdlib>
#include <string>

using namespace rvx;
using namespace rvx::transport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string error;
    const auto hello = wire::parseHandshake(data + 1, size - 1, error);
    if (!hello) return 0;
    Config config;
    config.multicast_send_enable = false;
    config.rudp_send_enable = false;
    config.unicast_send_enable = (data[0] & 1) != 0;
    config.tcp_send_enable = (data[0] & 2) != 0;
    SenderTransports transports(config, "FUZZ (fuzz)", {});
    const PeerFacts peer{"127.0.0.1", "127.0.0.1", false, (data[0] & 4) != 0};

    wire::Fields welcome;
    const auto negotiation = transports.negotiate(*hello, peer, welcome, error);
    const auto named = welcome.find("transport");
    if (named == welcome.end()) std::abort();
    if (!negotiation) {
        if (named->second != "none" || error.empty()) std::abort();
        return 0;
    }
    const auto offered = hello->find("transports");
    const std::string list = offered == hello->end() ? "tcp" : offered->second;
    if (named->second != transportName(negotiation->transport) || !listsName(list, named->second)) std::abort();
    switch (negotiation->transport) {
        case Transport::tcp:
            if (!config.tcp_send_enable || negotiation->link || welcome.contains("token")) std::abort();
            break;
        case Transport::udp:
            if (!config.unicast_send_enable || !negotiation->link || negotiation->token == 0 ||
                welcome["token"] != tokenText(negotiation->token) || parsePort(hello->at("udp-port")) == 0) {
                std::abort();
            }
            break;
        default: std::abort();  // switched off here
    }
    return 0;
}
