// The transports on the wire, between real rvxprobe processes on hosts of their own (network
// namespaces on one bridge): which transport each pair of switch settings gives, one multicast
// stream for several receivers and none for one alone, the move of a streaming receiver onto the
// group, the receive-subnet rule, the TTL, loss made by nftables inside the receiving host, and a
// source found again after it restarted on another address.
#include "bridged_hosts.h"
#include "child_process.h"
#include "linkconfig_process.h"
#include "probe_result.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace rvx::test {
namespace {

using nlohmann::json;

constexpr int kSenderStartMs = 20000;
constexpr int kReceiverEndMs = 90000;

class TransportsOnTheWire : public testing::Test {
protected:
    void makeHosts(int count) {
        hosts_ = std::make_unique<BridgedHosts>(count);
        if (!hosts_->ready()) GTEST_SKIP() << "no network namespaces: " << hosts_->reason();
        char pattern[] = "/tmp/rvx-transports-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }

    void TearDown() override {
        hosts_.reset();
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }

    // A home of its own for each process, with the settings laid over a machine name.
    std::vector<std::string> environment(const std::string& machine, const json& settings) {
        const auto home = root_ / (machine + std::to_string(homes_++));
        std::filesystem::create_directories(home / ".rvx");
        json document = {{"rvx", {{"machinename", machine}}}};
        document.merge_patch(settings);
        std::ofstream(home / ".rvx" / "rvx-config.v1.json") << document.dump();
        return environmentAt(home);
    }

    static std::vector<std::string> environmentAt(const std::filesystem::path& home) {
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        return {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                "RVX_DISCOVERY=addresses"};
    }

    ChildProcess& startSender(std::size_t host, const json& settings, const std::string& channel,
                              std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{buildPath("bin/rvxprobe"), "send", channel, "--size", "640x360", "--rate", "30/1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ChildProcess& sender = hosts_->run(hosts_->host(host), argv, environment("HOSTA", settings));
        EXPECT_TRUE(sender.waitForLine("sending HOSTA (" + channel + ")", kSenderStartMs)) << sender.output();
        return sender;
    }

    ChildProcess& startReceiver(std::size_t host, const json& settings, const std::string& channel, int seconds,
                                std::vector<std::string> extra = {}) {
        return startReceiverWith(host, environment("HOST" + std::to_string(host), settings), channel, seconds,
                                 std::move(extra));
    }

    ChildProcess& startReceiverWith(std::size_t host, std::vector<std::string> env, const std::string& channel,
                                    int seconds, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{buildPath("bin/rvxprobe"), "recv", "HOSTA (" + channel + ")", "--extra",
                                      hosts_->host(0).address, "--seconds", std::to_string(seconds)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return hosts_->run(hosts_->host(host), argv, std::move(env));
    }

    // The receiver's JSON line, once it ended.
    static json result(ChildProcess& receiver) { return receiverResult(receiver, kReceiverEndMs); }

    json receive(std::size_t host, const json& settings, const std::string& channel, int seconds,
                 std::vector<std::string> extra = {}) {
        return result(startReceiver(host, settings, channel, seconds, std::move(extra)));
    }

    // A counter of the host's outgoing multicast packets: those with `ttl`, and the others.
    bool countMulticast(std::size_t host, int ttl) {
        const auto& h = hosts_->host(host);
        return hosts_->command(h, {"nft", "add", "table", "ip", "rvxcount"}) &&
               hosts_->command(h, {"nft", "add", "chain", "ip", "rvxcount", "out",
                                   "{ type filter hook output priority 0; }"}) &&
               hosts_->command(h, {"nft", "add", "rule", "ip", "rvxcount", "out", "ip", "daddr", "224.0.0.0/4",
                                   "udp", "dport", "5990", "ip", "ttl", std::to_string(ttl), "counter"}) &&
               hosts_->command(h, {"nft", "add", "rule", "ip", "rvxcount", "out", "ip", "daddr", "224.0.0.0/4",
                                   "udp", "dport", "5990", "ip", "ttl", "!=", std::to_string(ttl), "counter"});
    }

    // A counter of the host's outgoing UDP to single addresses (unicast UDP and RUDP).
    bool countUnicastUdp(std::size_t host) {
        return hosts_
            ->command(hosts_->host(host), {"nft", "add", "rule", "ip", "rvxcount", "out", "ip", "daddr", "!=",
                                           "224.0.0.0/4", "meta", "l4proto", "udp", "counter"})
            .has_value();
    }

    long long unicastUdpBytes(std::size_t host) {
        const auto listing = hosts_->command(hosts_->host(host), {"nft", "list", "table", "ip", "rvxcount"});
        std::smatch match;
        const std::regex counter(R"(l4proto udp counter packets \d+ bytes (\d+))");
        return listing && std::regex_search(*listing, match, counter) ? std::stoll(match[1]) : -1;
    }

    // The UDP sockets that the process `pid` on `host` holds connected to `peer_ip`: a unicast
    // UDP stream's link (-1 when ss cannot tell).
    int udpSocketsTo(std::size_t host, pid_t pid, const std::string& peer_ip) {
        const auto sockets =
            hosts_->command(hosts_->host(host), {"ss", "-H", "-u", "-n", "-p", "state", "all", "dst", peer_ip});
        if (!sockets) return -1;
        int count = 0;
        const std::string owner = "pid=" + std::to_string(pid) + ",";
        for (std::size_t at = sockets->find(owner); at != std::string::npos; at = sockets->find(owner, at + 1)) ++count;
        return count;
    }

    // Waits, up to a bound far beyond any run, until `probe` gives `wanted`; its last answer.
    int waitFor(int wanted, const std::function<int()>& probe) {
        int got = probe();
        for (int i = 0; i < 200 && got != wanted; ++i) {
            hosts_->command(hosts_->host(0), {"sleep", "0.1"});
            got = probe();
        }
        return got;
    }

    // Whether the host has joined a group of the default multicast range.
    bool joinedGroup(std::size_t host) {
        const auto groups = hosts_->command(hosts_->host(host), {"ip", "maddr", "show", "dev", "eth0"});
        EXPECT_TRUE(groups);
        return groups && groups->find("239.255.") != std::string::npos;
    }

    // The most pictures of the 30 a second that a receiver missed in a row, from the largest
    // step of their timecodes (in 100 ns); pictures shown twice or out of order count as many.
    static double framesMissing(const json& got) {
        const double step = got["timecode_step_max"].get<double>() / (1e7 / 30.0);
        return std::max(step - 1.0, 0.0) + 1000.0 * got["timecodes_backwards"].get<double>();
    }

    // {packets with the TTL, packets without it, bytes with it}.
    std::array<long long, 3> multicastCounts(std::size_t host) {
        const auto listing = hosts_->command(hosts_->host(host), {"nft", "list", "table", "ip", "rvxcount"});
        std::array<long long, 3> counts{-1, -1, -1};
        if (!listing) return counts;
        const std::regex counter(R"(ttl (!= )?\d+ counter packets (\d+) bytes (\d+))");
        for (std::sregex_iterator it(listing->begin(), listing->end(), counter), end; it != end; ++it) {
            if ((*it)[1].matched) {
                counts[1] = std::stoll((*it)[2]);
            } else {
                counts[0] = std::stoll((*it)[2]);
                counts[2] = std::stoll((*it)[3]);
            }
        }
        return counts;
    }

    // Drops `percent` of the TCP and UDP packets that reach the host, at random.
    bool dropAtRandom(std::size_t host, int percent) {
        const auto& h = hosts_->host(host);
        return hosts_->command(h, {"nft", "add", "table", "inet", "rvxloss"}) &&
               hosts_->command(h, {"nft", "add", "chain", "inet", "rvxloss", "in",
                                   "{ type filter hook input priority 0; }"}) &&
               hosts_->command(h, {"nft", "add", "rule", "inet", "rvxloss", "in", "meta", "l4proto", "{ tcp, udp }",
                                   "numgen", "random", "mod", "100", "<", std::to_string(percent), "drop"});
    }

    // Drops `burst` UDP datagrams in a row out of every `period` that reach the host, so that
    // whole pictures and sound buffers go missing, not just pieces of them. TCP goes through.
    bool dropUdpInBursts(std::size_t host, int burst, int period) {
        const auto& h = hosts_->host(host);
        return hosts_->command(h, {"nft", "add", "table", "inet", "rvxbursts"}) &&
               hosts_->command(h, {"nft", "add", "chain", "inet", "rvxbursts", "in",
                                   "{ type filter hook input priority 0; }"}) &&
               hosts_->command(h, {"nft", "add", "rule", "inet", "rvxbursts", "in", "meta", "l4proto", "udp",
                                   "numgen", "inc", "mod", std::to_string(period), "<", std::to_string(burst),
                                   "drop"});
    }

    static bool haveNft() { return access("/usr/sbin/nft", X_OK) == 0; }

    std::unique_ptr<BridgedHosts> hosts_;
    std::filesystem::path root_;
    int homes_ = 0;
};

json switches(std::initializer_list<std::pair<const char*, json>> items) {
    json settings = json::object();
    for (const auto& [path, value] : items) settings["rvx"][json::json_pointer(path)] = value;
    return settings;
}

TEST_F(TransportsOnTheWire, EachPairOfSwitchSettingsDecidesTheTransport) {
    makeHosts(2);
    if (!hosts_->ready()) return;
    const auto all = json::object();
    const auto multicast_only = [](const char* subnets) {
        return switches({{"/rudp/recv/enable", false},
                         {"/unicast/recv/enable", false},
                         {"/tcp/recv/enable", false},
                         {"/multicast/recv/subnets", subnets}});
    };
    const struct {
        const char* name;
        json sender;
        json receiver;
        const char* transport;  // nullptr: no transport in common, no pictures
    } cases[] = {
        {"defaults: reliable UDP", all, all, "rudp"},
        {"sender without RUDP", switches({{"/rudp/send/enable", false}}), all, "udp"},
        {"receiver without RUDP", all, switches({{"/rudp/recv/enable", false}}), "udp"},
        {"receiver with TCP only",
         all, switches({{"/rudp/recv/enable", false}, {"/unicast/recv/enable", false}}), "tcp"},
        {"sender with TCP only",
         switches({{"/rudp/send/enable", false}, {"/unicast/send/enable", false}}), all, "tcp"},
        {"one receiver alone takes reliable UDP, multicast allowed", switches({{"/multicast/send/enable", true}}),
         all, "rudp"},
        {"one receiver that allows only multicast", switches({{"/multicast/send/enable", true}}),
         multicast_only(""), "multicast"},
        {"receiver without multicast", switches({{"/multicast/send/enable", true}}),
         switches({{"/multicast/recv/enable", false}, {"/rudp/recv/enable", false}, {"/unicast/recv/enable", false}}),
         "tcp"},
        {"sender without multicast", all, multicast_only(""), nullptr},
        {"sender's address outside the receive subnets", switches({{"/multicast/send/enable", true}}),
         multicast_only("10.1.0.0/16,192.168.0.0/24"), nullptr},
        {"sender's address inside the receive subnets", switches({{"/multicast/send/enable", true}}),
         multicast_only("10.1.0.0/16, 10.209.0.0/24"), "multicast"},
        {"sender's own address as the receive subnet", switches({{"/multicast/send/enable", true}}),
         multicast_only("10.209.0.1"), "multicast"},
        {"sender without RUDP and UDP, receiver without TCP",
         switches({{"/rudp/send/enable", false}, {"/unicast/send/enable", false}}),
         switches({{"/tcp/recv/enable", false}}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess& sender = startSender(0, c.sender, "Switches");
        const auto got = receive(1, c.receiver, "Switches", 3);
        ASSERT_TRUE(got.is_object());
        if (c.transport) {
            EXPECT_EQ(got["transport"], c.transport);
            EXPECT_GT(got["video_frames"].get<int>(), 30);
            EXPECT_GT(got["audio_frames"].get<int>(), 30);
        } else {
            EXPECT_TRUE(got["transport"].is_null());
            EXPECT_EQ(got["video_frames"], 0);
        }
        sender.signal(SIGTERM);
        sender.wait(20000);
    }
}

// Three receivers of one source share its multicast stream: the sender sends about one stream
// (not three) at the configured TTL, to a group the receivers joined, and stops when they leave;
// one that comes alone afterwards takes reliable UDP, and no multicast goes out for it.
TEST_F(TransportsOnTheWire, OneMulticastStreamServesSeveralReceiversWhileAnyIsThere) {
    makeHosts(4);
    if (!hosts_->ready()) return;
    if (!haveNft()) GTEST_SKIP() << "nft (nftables) is not installed";
    ASSERT_TRUE(countMulticast(0, 4));
    ChildProcess& sender =
        startSender(0, switches({{"/multicast/send/enable", true}, {"/multicast/send/ttl", 4}}), "Fan");
    ChildProcess* receivers[3];
    for (int i = 0; i < 3; ++i) receivers[i] = &startReceiver(i + 1, json::object(), "Fan", 5);
    // Joined while they receive.
    ASSERT_TRUE(hosts_->command(hosts_->host(1), {"sleep", "3"}));
    for (int i = 1; i <= 3; ++i) {
        const auto groups = hosts_->command(hosts_->host(i), {"ip", "maddr", "show", "dev", "eth0"});
        ASSERT_TRUE(groups);
        EXPECT_NE(groups->find("239.255."), std::string::npos) << *groups;
    }
    // What one receiver took: its pictures' bytes and its sound (a buffer: 2 channels of 960
    // samples, its header and the datagram's).
    long long one_stream_bytes = 0;
    for (auto* receiver : receivers) {
        const auto got = result(*receiver);
        ASSERT_TRUE(got.is_object());
        EXPECT_EQ(got["transport"], "multicast");
        EXPECT_GT(got["video_frames"].get<int>(), 30);
        EXPECT_EQ(got["video_frames_lost"], 0);
        one_stream_bytes = std::max<long long>(
            one_stream_bytes, got["video_bytes_per_frame"].get<long long>() * got["video_frames"].get<long long>() +
                                  got["audio_frames"].get<long long>() * (8 + 28 + 2 * 960 * 4 + 6 * 28));
    }
    const auto during = multicastCounts(0);
    EXPECT_GT(during[0], 0);
    EXPECT_EQ(during[1], 0) << "multicast packets with another TTL than the configured one";
    // One stream: the bytes on the wire (IP and UDP headers aside) are about those one receiver
    // took, not three times as many; the stream runs a little longer than each receiver.
    EXPECT_LT(static_cast<double>(during[2]), 1.6 * static_cast<double>(one_stream_bytes));
    EXPECT_GT(static_cast<double>(during[2]), 0.9 * static_cast<double>(one_stream_bytes));
    // Left: no member, and no more packets once the last receiver went.
    for (int i = 1; i <= 3; ++i) {
        const auto groups = hosts_->command(hosts_->host(i), {"ip", "maddr", "show", "dev", "eth0"});
        ASSERT_TRUE(groups);
        EXPECT_EQ(groups->find("239.255."), std::string::npos) << *groups;
    }
    const auto after = multicastCounts(0);
    ASSERT_TRUE(hosts_->command(hosts_->host(0), {"sleep", "2"}));
    EXPECT_EQ(multicastCounts(0)[0], after[0]) << "the sender went on sending to nobody";
    const auto again = receive(2, json::object(), "Fan", 2);
    EXPECT_EQ(again["transport"], "rudp");
    EXPECT_GT(again["video_frames"].get<int>(), 30);
    EXPECT_EQ(multicastCounts(0)[0], after[0]) << "multicast for a receiver alone";
    sender.signal(SIGTERM);
    sender.wait(20000);
}

// A receiver alone takes reliable UDP; when a second one comes, the sender moves the first onto
// the group the second joins, and sends one stream for both, with no more than a few frames
// missing at the move. When the second leaves, the first keeps the group until it goes too.
TEST_F(TransportsOnTheWire, ASecondReceiverMovesBothOntoOneGroupWithoutAGap) {
    makeHosts(3);
    if (!hosts_->ready()) return;
    if (!haveNft()) GTEST_SKIP() << "nft (nftables) is not installed";
    ASSERT_TRUE(countMulticast(0, 1));
    ASSERT_TRUE(countUnicastUdp(0));
    ChildProcess& sender = startSender(0, switches({{"/multicast/send/enable", true}}), "Moved");
    ChildProcess& first = startReceiver(1, json::object(), "Moved", 10);
    ASSERT_TRUE(hosts_->command(hosts_->host(0), {"sleep", "2.5"}));
    EXPECT_EQ(multicastCounts(0)[0], 0) << "multicast for one receiver";
    EXPECT_GT(unicastUdpBytes(0), 0);
    EXPECT_FALSE(joinedGroup(1));

    ChildProcess& second = startReceiver(2, json::object(), "Moved", 4);
    // The move and the first receiver's overlap of its two streams are over.
    ASSERT_TRUE(hosts_->command(hosts_->host(0), {"sleep", "2.5"}));
    EXPECT_TRUE(joinedGroup(1));
    EXPECT_TRUE(joinedGroup(2));
    const long long unicast_before = unicastUdpBytes(0), multicast_before = multicastCounts(0)[2];
    ASSERT_TRUE(hosts_->command(hosts_->host(0), {"sleep", "1"}));
    const long long unicast_sent = unicastUdpBytes(0) - unicast_before;
    const long long multicast_sent = multicastCounts(0)[2] - multicast_before;
    // One stream on the wire: the group's; what still goes to single addresses is SRT's upkeep.
    EXPECT_GT(multicast_sent, 100000);
    EXPECT_LT(unicast_sent, multicast_sent / 20) << "the first receiver's own stream went on";

    const auto second_got = result(second);
    ASSERT_TRUE(second_got.is_object());
    EXPECT_EQ(second_got["transport"], "multicast");
    EXPECT_EQ(second_got["video_frames_lost"], 0);
    EXPECT_LT(framesMissing(second_got), 4) << second_got.dump();
    // The first keeps the group while it stays, alone.
    const long long multicast_alone = multicastCounts(0)[2];
    ASSERT_TRUE(hosts_->command(hosts_->host(0), {"sleep", "1"}));
    EXPECT_GT(multicastCounts(0)[2] - multicast_alone, 100000);
    EXPECT_TRUE(joinedGroup(1));

    const auto first_got = result(first);
    ASSERT_TRUE(first_got.is_object());
    EXPECT_EQ(first_got["transport"], "multicast");
    EXPECT_EQ(first_got["video_frames_lost"], 0);
    EXPECT_GT(first_got["video_frames"].get<int>(), 200);
    EXPECT_LT(framesMissing(first_got), 4) << first_got.dump();
    const auto stopped = multicastCounts(0)[0];
    ASSERT_TRUE(hosts_->command(hosts_->host(0), {"sleep", "1"}));
    EXPECT_EQ(multicastCounts(0)[0], stopped) << "the sender went on sending to nobody";
    sender.signal(SIGTERM);
    sender.wait(20000);
}

// A receiver on unicast UDP moved onto the group: the sender lets its own stream go once the move
// is over, so that it holds no socket for it, and the pictures go on without a gap.
TEST_F(TransportsOnTheWire, AfterAMoveTheSenderHoldsNoLinkOfTheOldStream) {
    makeHosts(3);
    if (!hosts_->ready()) return;
    const auto udp = switches({{"/rudp/recv/enable", false}});
    ChildProcess& sender = startSender(0, switches({{"/multicast/send/enable", true}}), "Released");
    ChildProcess& first = startReceiver(1, udp, "Released", 12);
    const auto links = [&] { return udpSocketsTo(0, sender.pid(), hosts_->host(1).address); };
    ASSERT_EQ(waitFor(1, links), 1) << "no unicast UDP link for the first receiver";

    ChildProcess& second = startReceiver(2, udp, "Released", 6);
    EXPECT_EQ(waitFor(0, links), 0) << "the old stream's socket is still open after the move";
    EXPECT_TRUE(joinedGroup(1));
    EXPECT_EQ(udpSocketsTo(0, sender.pid(), hosts_->host(2).address), 0);

    for (ChildProcess* receiver : {&second, &first}) {
        const auto got = result(*receiver);
        ASSERT_TRUE(got.is_object());
        EXPECT_EQ(got["transport"], "multicast");
        EXPECT_EQ(got["video_frames_lost"], 0);
        EXPECT_LT(framesMissing(got), 4) << got.dump();
        if (receiver == &first) {
            EXPECT_GT(got["video_frames"].get<int>(), 200);
        }
    }
    sender.signal(SIGTERM);
    sender.wait(20000);
}

// 5% of what reaches the receiving host is dropped: reliable UDP and TCP deliver every frame;
// unicast UDP and multicast lose whole frames, and count them; all the frames they show are whole.
TEST_F(TransportsOnTheWire, LossCostsWholeFramesOnlyAndReliableUdpRecoversIt) {
    makeHosts(2);
    if (!hosts_->ready()) return;
    if (!haveNft()) GTEST_SKIP() << "nft (nftables) is not installed";
    ASSERT_TRUE(dropAtRandom(1, 5));
    const struct {
        const char* transport;
        json sender;
        json receiver;
        bool loses;
    } cases[] = {
        {"rudp", json::object(), json::object(), false},
        {"udp", json::object(), switches({{"/rudp/recv/enable", false}}), true},
        {"multicast", switches({{"/multicast/send/enable", true}}),
         switches({{"/rudp/recv/enable", false}, {"/unicast/recv/enable", false}, {"/tcp/recv/enable", false}}), true},
        {"tcp", json::object(), switches({{"/rudp/recv/enable", false}, {"/unicast/recv/enable", false}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transport);
        ChildProcess& sender = startSender(0, c.sender, "Lossy");
        const auto got = receive(1, c.receiver, "Lossy", 4);
        ASSERT_TRUE(got.is_object());
        EXPECT_EQ(got["transport"], c.transport);
        const int shown = got["video_frames"].get<int>(), lost = got["video_frames_lost"].get<int>();
        // The stream flowed (30 frames a second for up to four seconds, less the connection's
        // start), and loss shows only as whole frames counted.
        EXPECT_GT(shown + lost, 30);
        if (c.loses) {
            EXPECT_GT(lost, 0);
        } else {
            EXPECT_EQ(lost, 0);
            EXPECT_GT(shown, 30);
        }
        sender.signal(SIGTERM);
        sender.wait(20000);
    }
}

// Bursts of loss take whole pictures and sound buffers, of which not one datagram arrives: the
// count of lost frames is the pictures the receiver did not get between its first and its last
// (their timecodes step by one frame time). Exactly so on multicast, which the sending thread
// sends itself; a unicast stream's own queue at the sender may also drop a picture on a busy
// machine, which the receiver cannot count, so there the count lies between nine tenths of them
// and all (counting only the pictures that arrived in part gave about a sixth).
TEST_F(TransportsOnTheWire, FramesLostWholeAreCountedExactly) {
    makeHosts(2);
    if (!hosts_->ready()) return;
    if (!haveNft()) GTEST_SKIP() << "nft (nftables) is not installed";
    // A 640x360 picture is a few dozen datagrams: a burst of 150 swallows whole ones, and the
    // 350 between let whole ones through.
    ASSERT_TRUE(dropUdpInBursts(1, 150, 500));
    const struct {
        const char* transport;
        json sender;
        json receiver;
        bool exact;
    } cases[] = {
        {"udp", json::object(), switches({{"/rudp/recv/enable", false}}), false},
        {"multicast", switches({{"/multicast/send/enable", true}}),
         switches({{"/rudp/recv/enable", false}, {"/unicast/recv/enable", false}, {"/tcp/recv/enable", false}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transport);
        ChildProcess& sender = startSender(0, c.sender, "Bursts");
        const auto got = receive(1, c.receiver, "Bursts", 4);
        ASSERT_TRUE(got.is_object());
        ASSERT_EQ(got["transport"], c.transport);
        const auto shown = got["video_frames"].get<long long>();
        ASSERT_GT(shown, 10) << got.dump();
        const double frame_time = 1e7 / 30.0;
        const auto sent = std::llround(
            static_cast<double>(got["timecode_last"].get<long long>() - got["timecode_first"].get<long long>()) /
            frame_time) + 1;
        const auto not_received = sent - shown - got["video_frames_dropped"].get<long long>();
        EXPECT_GT(not_received, 5) << "the bursts took too few pictures: " << got.dump();
        const auto lost = got["video_frames_lost"].get<long long>();
        if (c.exact) {
            EXPECT_EQ(lost, not_received) << got.dump();
        } else {
            EXPECT_LE(lost, not_received) << got.dump();
            EXPECT_GE(10 * lost, 9 * not_received) << got.dump();
        }
        EXPECT_GT(got["audio_buffers_lost"].get<long long>(), 0) << got.dump();
        sender.signal(SIGTERM);
        sender.wait(20000);
    }
}

// Another host sprays datagrams, ours in form and not, at every UDP port of the receiving host
// while a unicast UDP stream flows: they are dropped unread, and the stream goes on whole.
TEST_F(TransportsOnTheWire, DatagramsFromAnotherHostAreDroppedUnread) {
    makeHosts(3);
    if (!hosts_->ready()) return;
    ChildProcess& sender = startSender(0, json::object(), "Sprayed");
    ChildProcess& receiver = startReceiver(1, switches({{"/rudp/recv/enable", false}}), "Sprayed", 6);
    ASSERT_TRUE(hosts_->command(hosts_->host(2), {"sleep", "2"}));
    const auto sockets = hosts_->command(hosts_->host(1), {"ss", "-H", "-u", "-l", "-n"});
    ASSERT_TRUE(sockets);
    std::vector<std::string> ports;
    const std::regex port(R"(:(\d+)\s)");
    for (std::sregex_iterator it(sockets->begin(), sockets->end(), port), end; it != end; ++it)
        ports.push_back((*it)[1]);
    ASSERT_FALSE(ports.empty()) << *sockets;
    // Noise, then datagrams with our magic and headers of any kind, 300 to each port.
    std::string spray = "for port in";
    for (const auto& p : ports) spray += " " + p;
    spray += R"(; do for i in $(seq 100); do
        printf 'noise %d' "$i" >/dev/udp/$0/$port
        printf 'RVXD\x01\x02\x03\x04\x05\x06\x07\x08\x01\x00\x00\x00\xff\xff\xff\x00\x00\x00\x01\x00\x03' >/dev/udp/$0/$port
        head -c 1400 /dev/urandom >/dev/udp/$0/$port
    done; done; echo sprayed)";
    ChildProcess& attacker = hosts_->run(hosts_->host(2), {"/bin/bash", "-c", spray, hosts_->host(1).address});
    EXPECT_TRUE(attacker.waitForLine("sprayed", 60000)) << attacker.output();
    const auto got = result(receiver);
    ASSERT_TRUE(got.is_object());
    EXPECT_EQ(got["transport"], "udp");
    EXPECT_GT(got["video_frames"].get<int>(), 30);
    EXPECT_EQ(got["video_frames_lost"], 0);
    EXPECT_GE(got["datagrams_refused"].get<int>(), 300) << "the spray did not reach the stream's port";
    sender.signal(SIGTERM);
    sender.wait(20000);
}

// The source goes away and comes back on another address of its host, which the receiver knows
// only as one of the finder's extra addresses: it finds it there and receives again.
TEST_F(TransportsOnTheWire, ASourceRestartedOnAnotherAddressIsFoundAgain) {
    makeHosts(2);
    if (!hosts_->ready()) return;
    ChildProcess& first = startSender(0, json::object(), "Moving", {"--metadata", "<first/>"});
    ChildProcess& receiver =
        startReceiver(1, json::object(), "Moving", 14, {"--extra", hosts_->host(0).address + ",10.209.0.77"});
    ASSERT_TRUE(hosts_->command(hosts_->host(1), {"sleep", "3"}));
    first.signal(SIGTERM);
    first.wait(20000);
    ASSERT_TRUE(hosts_->readdress(0, "10.209.0.77"));
    ChildProcess& second = startSender(0, json::object(), "Moving", {"--metadata", "<second/>"});
    const auto got = result(receiver);
    ASSERT_TRUE(got.is_object());
    const auto& metadata = got["metadata"];
    EXPECT_NE(std::find(metadata.begin(), metadata.end(), "<first/>"), metadata.end());
    EXPECT_NE(std::find(metadata.begin(), metadata.end(), "<second/>"), metadata.end()) << got.dump();
    EXPECT_GT(got["video_frames"].get<int>(), 30);
    second.signal(SIGTERM);
    second.wait(20000);
}

// Linkconfig's RUDP receive switch, saved through its web interface into the receiving host's
// settings file, takes reliable UDP off that host's connections at its next start.
TEST_F(TransportsOnTheWire, TheLinkconfigSwitchChangesWhatGoesOnTheWire) {
    makeHosts(2);
    if (!hosts_->ready()) return;
    ChildProcess& sender = startSender(0, json::object(), "Configured");
    const auto home = root_ / "linkconfig-home";
    std::filesystem::create_directories(home);
    const auto form = [](int rudp_receive) {
        return "<RVX_ACCESS>\n<IPS></IPS>\n<DISCOVERY></DISCOVERY>\n<MACHINENAME>HOSTB</MACHINENAME>\n"
               "<SENDGROUPS>public</SENDGROUPS>\n<RECVGROUPS>public</RECVGROUPS>\n"
               "<MCASTSENDENABLE>0</MCASTSENDENABLE>\n<MCASTPREFIX>239.255.0.0</MCASTPREFIX>\n"
               "<MCASTMASK>255.255.0.0</MCASTMASK>\n<MCASTTTL>1</MCASTTTL>\n<MCASTRECVENABLE>1</MCASTRECVENABLE>\n"
               "<MCASTRECVSUBNETS></MCASTRECVSUBNETS>\n<UNICASTSENDENABLE>1</UNICASTSENDENABLE>\n"
               "<UNICASTRECVENABLE>1</UNICASTRECVENABLE>\n<TCPSENDENABLE>1</TCPSENDENABLE>\n"
               "<TCPRECVENABLE>1</TCPRECVENABLE>\n<RUDPSENDENABLE>1</RUDPSENDENABLE>\n<RUDPRECVENABLE>" +
               std::to_string(rudp_receive) +
               "</RUDPRECVENABLE>\n<ALLOWEDNICS></ALLOWEDNICS>\n<CODECMODE>auto</CODECMODE>\n"
               "<CODECQUALITY>100</CODECQUALITY>\n</RVX_ACCESS>\n";
    };
    for (const auto& [rudp_receive, transport] : {std::pair{1, "rudp"}, std::pair{0, "udp"}}) {
        SCOPED_TRACE(transport);
        {
            LinkconfigProcess linkconfig(home.string());
            ASSERT_EQ(httpPost(linkconfig.port(), "/setsettings.xml", form(rudp_receive)).status, 200);
        }
        const auto got = result(startReceiverWith(1, environmentAt(home), "Configured", 2));
        ASSERT_TRUE(got.is_object());
        EXPECT_EQ(got["transport"], transport);
        EXPECT_GT(got["video_frames"].get<int>(), 20);
    }
    sender.signal(SIGTERM);
    sender.wait(20000);
}

}  // namespace
}  // namespace rvx::test
