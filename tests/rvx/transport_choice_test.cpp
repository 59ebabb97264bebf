// Transport negotiation as a function of both ends' switches, the receive-subnet rule and the
// multicast group a source name gets.
#include "transport/transport_choice.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <set>

namespace rvx::transport {
namespace {

// Each row runs chooseTransport with the receiver's offered list, three facts about the connection
// and the sender's switches. The rows show the facts' order: same host, group possible, another
// receiver sharing the group. Multicast is a last resort for a receiver alone, so "multicast"
// gives multicast but "multicast,tcp" gives TCP. An empty result means that the two ends share no
// transport.
TEST(TransportChoice, TheSenderTakesThePreferredTransportBothSidesAllow) {
    Config all;
    all.multicast_send_enable = true;
    const ChoiceFacts network{false, true, false}, shared{false, true, true}, network_no_group{false, false, true},
        same_host{true, true, true};
    const struct {
        const char* name;
        std::string offered;
        ChoiceFacts facts;
        bool rudp, udp, tcp;
        std::optional<Transport> expected;
    } cases[] = {
        {"everything, another receiver shares the group", "multicast,rudp,udp,tcp", shared, true, true, true,
         Transport::multicast},
        {"everything, a receiver alone", "multicast,rudp,udp,tcp", network, true, true, true, Transport::rudp},
        {"a receiver alone that allows only multicast", "multicast", network, true, true, true, Transport::multicast},
        {"a receiver alone that allows multicast and TCP", "multicast,tcp", network, true, true, true, Transport::tcp},
        {"multicast not possible for this receiver", "multicast,rudp,udp,tcp", network_no_group, true, true, true,
         Transport::rudp},
        {"without RUDP", "rudp,udp,tcp", network, false, true, true, Transport::udp},
        {"receiver TCP only", "tcp", network, true, true, true, Transport::tcp},
        {"a peer that names no transport", "", network, true, true, true, std::nullopt},
        {"nothing in common", "rudp,udp", network, false, false, true, std::nullopt},
        {"same host keeps the connection", "udp", same_host, false, false, false, Transport::tcp},
        {"an unknown name is ignored", "carrier-pigeon,udp", network, true, true, true, Transport::udp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Multicast sending stays on in every row; only the other three switches vary. The
        // same-host row turns those three off and is offered only "udp", yet expects TCP, so that
        // fact outranks both the switches and the list.
        Config config = all;
        config.rudp_send_enable = c.rudp;
        config.unicast_send_enable = c.udp;
        config.tcp_send_enable = c.tcp;
        EXPECT_EQ(chooseTransport(config, c.offered, c.facts), c.expected);
    }
}

// The hello keeps a fixed order of preference and leaves out what cannot work: a same-host
// receiver lists TCP alone, and an IPv6 address drops multicast.
TEST(TransportChoice, TheHelloListsWhatTheReceiveSwitchesAllow) {
    Config config;
    EXPECT_EQ(receivableTransports(config, false, "10.0.0.5"), "multicast,rudp,udp,tcp");
    EXPECT_EQ(receivableTransports(config, true, "127.0.0.1"), "tcp");
    EXPECT_EQ(receivableTransports(config, false, "fd00::5"), "rudp,udp,tcp");
    config.multicast_recv_subnets = {"192.168.1.0/24"};
    config.unicast_recv_enable = false;
    EXPECT_EQ(receivableTransports(config, false, "10.0.0.5"), "rudp,tcp");
    EXPECT_EQ(receivableTransports(config, false, "192.168.1.77"), "multicast,rudp,tcp");
}

// One matching entry is enough, and an empty list admits every address. A list holding only
// malformed entries admits none, so a typing error must not turn into "no restriction". A bare
// address counts as a single host.
TEST(TransportChoice, ReceiveSubnets) {
    const struct {
        std::vector<std::string> subnets;
        const char* ip;
        bool inside;
    } cases[] = {
        {{}, "10.1.2.3", true},
        {{"10.0.0.0/8"}, "10.1.2.3", true},
        {{"10.0.0.0/8"}, "11.1.2.3", false},
        {{"10.1.2.3"}, "10.1.2.3", true},
        {{"10.1.2.3"}, "10.1.2.4", false},
        {{"192.168.0.0/255.255.0.0"}, "192.168.9.9", true},
        {{"0.0.0.0/0"}, "8.8.8.8", true},
        {{"10.0.0.0/33", "garbage", "10.0.0.0/x"}, "10.0.0.1", false},
        {{"172.16.0.0/12", "10.1.2.0/24"}, "10.1.2.200", true},
        {{"10.0.0.0/8"}, "fd00::1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(inSubnets(c.subnets, c.ip), c.inside) << c.ip;
}

TEST(TransportChoice, EachSourceHasAStableGroupInsideTheRange) {
    std::set<std::string> groups;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "HOST (Channel " + std::to_string(i) + ")";
        const auto group = multicastGroupFor(name, "239.255.0.0", "255.255.0.0");
        ASSERT_TRUE(group);
        EXPECT_EQ(group, multicastGroupFor(name, "239.255.0.0", "255.255.0.0"));
        in_addr address{};
        ASSERT_EQ(inet_pton(AF_INET, group->c_str(), &address), 1);
        // inet_pton stores network byte order, so the value is turned round before the masks
        // apply.
        const auto value = ntohl(address.s_addr);
        EXPECT_EQ(value & 0xffff0000u, 0xefff0000u) << *group;
        // The host part avoids all zeros and all ones. The value pinned below fits this: 32-bit
        // FNV-1a of "A" is 0xc40bf6cc, its remainder by 65534 is 0x7ee6, and one more is 0x7ee7,
        // or 126.231.
        EXPECT_NE(value & 0xffffu, 0u);
        EXPECT_NE(value & 0xffffu, 0xffffu);
        groups.insert(*group);
    }
    // Two names may share a group, so a few collisions among 200 are allowed.
    EXPECT_GT(groups.size(), 190u);
    // The documented hash: FNV-1a of the full name.
    EXPECT_EQ(multicastGroupFor("A", "239.255.0.0", "255.255.0.0"), "239.255.126.231");
    // A full mask leaves no host bits for the hash, so the base address itself is the group.
    EXPECT_EQ(multicastGroupFor("A", "239.1.2.3", "255.255.255.255"), "239.1.2.3");
    EXPECT_FALSE(multicastGroupFor("A", "10.0.0.0", "255.0.0.0"));     // not multicast
    EXPECT_FALSE(multicastGroupFor("A", "239.0.0.0", "255.0.255.0"));  // not a mask
    EXPECT_FALSE(multicastGroupFor("A", "239.0.0.0", "0.0.0.0"));      // beyond 224.0.0.0/4
    EXPECT_FALSE(multicastGroupFor("A", "nonsense", "255.255.0.0"));
}

TEST(TransportChoice, TokensAndPorts) {
    const auto token = randomToken();
    EXPECT_NE(token, 0u);
    EXPECT_NE(token, randomToken());
    EXPECT_EQ(parseToken(tokenText(token)), token);
    // A token is exactly 16 hex digits and not zero; the last sample has 17.
    for (const char* bad : {"", "0000000000000000", "12345", "zzzzzzzzzzzzzzzz", "0123456789abcdef0"})
        EXPECT_FALSE(parseToken(bad)) << bad;
    EXPECT_EQ(parsePort("5990"), 5990);
    // Zero stands for a bad port. The whole text must be digits: a lenient parser would read "12a"
    // as 12 and " 80" as 80.
    for (const char* bad : {"", "65536", "-1", "12a", " 80"}) EXPECT_EQ(parsePort(bad), 0) << bad;
}

}  // namespace
}  // namespace rvx::transport
