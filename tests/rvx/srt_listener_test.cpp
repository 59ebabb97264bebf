// The sender's SRT listener tried from outside. A real sender (rvxprobe send) streams over RUDP to
// a real receiver (rvxprobe recv) on another host of the same bridge while callers written here,
// with libsrt and with raw UDP, call the listener from that host and a third one: unknown tokens,
// no stream id or one of the wrong size, a real token from another address or used twice, dozens
// at once, handshakes left half done and receivers that never call. None of them gets anything,
// the real stream goes on whole, and the sender's threads, descriptors and memory come back. In
// this process: a caller is expected from the moment its token is made until its time is over.
#include "bridged_hosts.h"
#include "child_process.h"
#include "probe_result.h"

#include "transport/media_link.h"
#include "transport/srt_transport.h"
#include "transport/transport_choice.h"
#include "wire/messages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <srt/access_control.h>
#include <srt/srt.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <regex>
#include <thread>

namespace rvx::test {
namespace {

using nlohmann::json;
using Host = BridgedHosts::Host;

constexpr int kSenderStartMs = 20000;
constexpr int kReceiverEndMs = 90000;
constexpr int kCallTimeoutMs = 3000;

// Runs `work` on a thread of its own inside the host's network namespace, so that every socket it
// makes (libsrt's among them) belongs to that host.
template <typename Work>
auto onHost(const Host& host, Work work) -> decltype(work()) {
    return std::async(std::launch::async, [&host, work = std::move(work)] {
               const int ns = open(("/run/netns/" + host.name).c_str(), O_RDONLY | O_CLOEXEC);
               const bool entered = ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
               if (ns >= 0) close(ns);
               if (!entered) throw std::runtime_error("cannot enter the namespace of " + host.name);
               return work();
           })
        .get();
}

sockaddr_in ipv4(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

// What a caller of the listener came to.
struct CallOutcome {
    bool connected = false;
    int reject_reason = SRT_REJ_UNKNOWN;
    long long bytes = 0;  // what reached it while it listened
};

// A libsrt caller in live mode with `stream_id` (none: no stream id set) that, once connected,
// takes what comes for `listen_ms`.
CallOutcome callListener(const std::string& ip, std::uint16_t port, const std::optional<std::string>& stream_id,
                         int listen_ms = 1500) {
    CallOutcome outcome;
    const SRTSOCKET socket = srt_create_socket();
    const int live = SRTT_LIVE, timeout = kCallTimeoutMs, wait = 100;
    srt_setsockflag(socket, SRTO_TRANSTYPE, &live, sizeof live);
    srt_setsockflag(socket, SRTO_CONNTIMEO, &timeout, sizeof timeout);
    if (stream_id) srt_setsockflag(socket, SRTO_STREAMID, stream_id->data(), static_cast<int>(stream_id->size()));
    const auto to = ipv4(ip, port);
    outcome.connected = srt_connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != SRT_ERROR;
    if (!outcome.connected) {
        outcome.reject_reason = srt_getrejectreason(socket);
    } else {
        srt_setsockflag(socket, SRTO_RCVTIMEO, &wait, sizeof wait);
        char buffer[1500];
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(listen_ms);
        while (std::chrono::steady_clock::now() < until) {
            const int got = srt_recvmsg(socket, buffer, sizeof buffer);
            if (got > 0) outcome.bytes += got;
            if (got == SRT_ERROR && srt_getlasterror(nullptr) != SRT_EASYNCRCV) break;
        }
    }
    srt_close(socket);
    return outcome;
}

// SRT's handshake sent by hand from a UDP socket of its own, for callers that libsrt would not
// make: one that stops after the first step, one whose stream id is longer than libsrt sends or
// whose extension claims more than the packet holds, and one that completes the handshake and then
// never sends again.
class RawCaller {
public:
    // What the conclusion's answer says: taken, or (1000 and above) refused with 1000 + the reason.
    static constexpr std::int32_t kTaken = -1;

    RawCaller(const std::string& ip, std::uint16_t port, std::uint32_t caller_id)
        : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), caller_id_(caller_id) {
        const auto to = ipv4(ip, port);
        connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    ~RawCaller() { close(fd_); }
    RawCaller(const RawCaller&) = delete;
    RawCaller& operator=(const RawCaller&) = delete;

    // The first step, an induction request; the listener's cookie when it answered.
    std::optional<std::uint32_t> induce() {
        std::vector<std::uint32_t> words = handshake(4, 2, 1, 0);
        const auto answer = exchange(words);
        if (!answer) return std::nullopt;
        return (*answer)[11];
    }

    // The second step with the cookie, SRT's options and `stream_id` in an extension block that
    // claims `claimed_words` (0: its true size); what the answer's handshake type says, nothing
    // when none came.
    std::optional<std::int32_t> conclude(std::uint32_t cookie, const std::string& stream_id, std::uint16_t claimed_words = 0) {
        constexpr std::uint32_t kOptionsExtension = 1, kConfigExtension = 4;
        std::vector<std::uint32_t> words =
            handshake(5, kOptionsExtension | kConfigExtension, static_cast<std::uint32_t>(-1), cookie);
        constexpr std::uint32_t kOptionsBlock = 1, kStreamIdBlock = 5;
        constexpr std::uint32_t kLiveOptions = 0x3f;  // both ends' delivery times, drops, NAKs, resends
        words.insert(words.end(), {kOptionsBlock << 16 | 3, 0x00010501, kLiveOptions, 120u << 16 | 120u});
        // SRT carries the stream id in 32-bit words, each with its four bytes in reverse order.
        std::string padded = stream_id;
        padded.resize((stream_id.size() + 3) / 4 * 4, '\0');
        const auto size_words = static_cast<std::uint32_t>(padded.size() / 4);
        words.push_back(kStreamIdBlock << 16 | (claimed_words ? claimed_words : size_words));
        for (std::size_t at = 0; at < padded.size(); at += 4) {
            std::uint32_t word = 0;
            for (int k = 3; k >= 0; --k) word = word << 8 | static_cast<std::uint8_t>(padded[at + k]);
            words.push_back(word);
        }
        const auto answer = exchange(words);
        if (!answer) return std::nullopt;
        return static_cast<std::int32_t>((*answer)[9]);
    }

private:
    // A handshake packet's header and fixed part, in host order.
    std::vector<std::uint32_t> handshake(std::uint32_t version, std::uint32_t extensions, std::uint32_t type,
                                         std::uint32_t cookie) const {
        std::vector<std::uint32_t> words(16, 0);
        words[0] = 0x80000000u;  // control packet: handshake
        words[4] = version;
        words[5] = extensions;
        words[6] = caller_id_ ^ 0x5a5a5a5au;  // initial sequence number
        words[7] = 1500;                      // MTU
        words[8] = 8192;                      // flow window
        words[9] = type;
        words[10] = caller_id_;
        words[11] = cookie;
        return words;
    }

    // Sends the words in network order; the answer's words in host order, when one came.
    std::optional<std::vector<std::uint32_t>> exchange(std::vector<std::uint32_t> words) {
        for (auto& word : words) word = htonl(word);
        send(fd_, words.data(), words.size() * 4, 0);
        pollfd ready{fd_, POLLIN, 0};
        std::uint32_t answer[375];
        if (poll(&ready, 1, kCallTimeoutMs) != 1) return std::nullopt;
        const ssize_t got = recv(fd_, answer, sizeof answer, 0);
        if (got < 64) return std::nullopt;
        std::vector<std::uint32_t> host_words(answer, answer + got / 4);
        for (auto& word : host_words) word = ntohl(word);
        return host_words;
    }

    int fd_;
    std::uint32_t caller_id_;
};

// A receiver's TCP side done by hand: the hello offering RUDP only, and the welcome's answer. The
// connection stays open (and the listener awaits its caller) while the object lives.
class HandMadeReceiver {
public:
    HandMadeReceiver(const std::string& ip, std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const auto to = ipv4(ip, port);
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
        const auto hello = wire::buildHandshake(
            wire::MessageType::hello,
            {{"receiver", "hand-made"}, {"bandwidth", "100"}, {"codecs", "raw,jpeg422,zstd"}, {"transports", "rudp"},
             {"version", "1"}});
        if (send(fd_, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) return;
        std::uint8_t header[8];
        if (!readAll(header, sizeof header)) return;
        std::uint32_t type = 0, length = 0;
        std::memcpy(&type, header, 4);
        std::memcpy(&length, header + 4, 4);
        if (type != static_cast<std::uint32_t>(wire::MessageType::welcome) || length > 16384) return;
        std::vector<std::uint8_t> payload(length);
        std::string error;
        if (!readAll(payload.data(), length)) return;
        if (auto fields = wire::parseHandshake(payload.data(), payload.size(), error)) welcome_ = std::move(*fields);
    }
    ~HandMadeReceiver() { close(fd_); }
    HandMadeReceiver(const HandMadeReceiver&) = delete;
    HandMadeReceiver& operator=(const HandMadeReceiver&) = delete;

    std::string field(const std::string& key) const {
        const auto it = welcome_.find(key);
        return it == welcome_.end() ? std::string() : it->second;
    }
    std::uint16_t mediaPort() const {
        const std::string port = field("media-port");
        return port.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(port));
    }

    // Whether the sender closes the connection within the time-out; what it sends is read unseen.
    bool closedBySender(int timeout_ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::uint8_t buffer[65536];
        while (std::chrono::steady_clock::now() < until) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 100) == 1 && recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
        return false;
    }

private:
    bool readAll(std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 10000) != 1) return false;
            const ssize_t got = recv(fd_, data + done, size - done, 0);
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    int fd_;
    wire::Fields welcome_;
};

// Counts of a running process, from /proc.
struct ProcessUse {
    int descriptors = 0;
    int threads = 0;
    long long resident_kib = 0;
};

ProcessUse useOf(pid_t pid) {
    ProcessUse use;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(proc / "fd", error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        ++use.descriptors;
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) use.threads = std::stoi(line.substr(8));
        if (line.rfind("VmRSS:", 0) == 0) use.resident_kib = std::stoll(line.substr(6));
    }
    return use;
}

class SrtListenerFromOutside : public testing::Test {
protected:
    void SetUp() override {
        // The refused callers' own complaints are what these cases expect.
        srt_setloglevel(LOG_CRIT);
        hosts_ = std::make_unique<BridgedHosts>(3);
        if (!hosts_->ready()) GTEST_SKIP() << "no network namespaces: " << hosts_->reason();
        char pattern[] = "/tmp/rvx-srt-listener-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        startSender();
    }

    void TearDown() override {
        hosts_.reset();
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }

    const Host& host(std::size_t i) const { return hosts_->host(i); }

    // A home of its own for each process, so that no settings of this machine's user count.
    std::vector<std::string> environment(const std::string& machine) {
        const auto home = root_ / (machine + std::to_string(homes_++));
        std::filesystem::create_directories(home / ".rvx");
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(home / ".rvx" / "rvx-config.v1.json") << json{{"rvx", {{"machinename", machine}}}}.dump();
        return {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "RVX_DISCOVERY=addresses"};
    }

    void startSender() {
        sender_ = &hosts_->run(host(0),
                               {buildPath("bin/rvxprobe"), "send", "Guarded", "--size", "640x360", "--rate", "30/1"},
                               environment("HOSTA"));
        ASSERT_TRUE(sender_->waitForLine("sending HOSTA (Guarded) at", kSenderStartMs)) << sender_->output();
        std::smatch match;
        const std::regex at(R"(sending HOSTA \(Guarded\) at [0-9.]+:(\d+))");
        ASSERT_TRUE(std::regex_search(sender_->output(), match, at)) << sender_->output();
        tcp_port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
    }

    ChildProcess& startReceiver(std::size_t on, int seconds) {
        return hosts_->run(host(on),
                           {buildPath("bin/rvxprobe"), "recv", "HOSTA (Guarded)", "--extra", host(0).address,
                            "--seconds", std::to_string(seconds)},
                           environment("HOST" + std::to_string(on)));
    }

    static json result(ChildProcess& receiver) { return receiverResult(receiver, kReceiverEndMs); }

    // A whole stream over RUDP: at least half of its 30 pictures a second, none lost, none out of
    // order.
    static void expectWholeStream(const json& got, int seconds) {
        ASSERT_TRUE(got.is_object());
        EXPECT_EQ(got["transport"], "rudp");
        EXPECT_GT(got["video_frames"].get<int>(), 15 * seconds) << got.dump();
        EXPECT_EQ(got["video_frames_lost"], 0) << got.dump();
        EXPECT_EQ(got["timecodes_backwards"], 0) << got.dump();
    }

    // A hand-made receiver on `on`, with the listener's port, for the callers of a case.
    std::unique_ptr<HandMadeReceiver> handMadeReceiver(std::size_t on) {
        auto receiver = onHost(host(on), [&] { return std::make_unique<HandMadeReceiver>(host(0).address, tcp_port_); });
        EXPECT_EQ(receiver->field("transport"), "rudp");
        EXPECT_NE(receiver->mediaPort(), 0);
        return receiver;
    }

    std::unique_ptr<BridgedHosts> hosts_;
    std::filesystem::path root_;
    int homes_ = 0;
    ChildProcess* sender_ = nullptr;
    std::uint16_t tcp_port_ = 0;
    transport::SrtLibrary srt_;
};

std::string randomToken() {
    std::random_device random;
    return transport::tokenText((static_cast<std::uint64_t>(random()) << 32 | random()) | 1);
}

// Each kind of stranger is turned away during SRT's handshake, from the host of a real receiver
// and from another one, while that receiver's stream goes on; the token it presents, its length
// and its address all count.
TEST_F(SrtListenerFromOutside, StrangersAreRefusedAtTheHandshake) {
    ChildProcess& real = startReceiver(1, 8);
    const auto awaited = handMadeReceiver(1);
    const std::uint16_t port = awaited->mediaPort();
    ASSERT_NE(port, 0);
    const std::string token = awaited->field("token");
    std::string upper = token;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const struct {
        const char* name;
        std::size_t from;
        std::optional<std::string> stream_id;
    } strangers[] = {
        {"an unknown token", 2, randomToken()},
        {"an unknown token from the receiver's host", 1, randomToken()},
        {"no stream id", 1, std::nullopt},
        {"an empty stream id", 1, std::string()},
        {"the longest stream id", 1, std::string(512, 'f')},
        {"the token with one more digit", 1, token + "0"},
        {"the token less its last digit", 1, token.substr(0, 15)},
        {"the token inside a longer stream id", 1, "#!::r=" + token},
        {"the token of zero", 1, std::string(16, '0')},
        {"the awaited token from another address", 2, token},
        {"the awaited token, in capitals, from another address", 2, upper},
    };
    for (const auto& stranger : strangers) {
        SCOPED_TRACE(stranger.name);
        const auto outcome =
            onHost(host(stranger.from), [&] { return callListener(host(0).address, port, stranger.stream_id); });
        EXPECT_FALSE(outcome.connected);
        EXPECT_EQ(outcome.bytes, 0);
        EXPECT_EQ(outcome.reject_reason, SRT_REJX_FORBIDDEN);
    }
    // The token was good all along from its own host: its caller is taken and given the stream.
    const auto owner = onHost(host(1), [&] { return callListener(host(0).address, port, token); });
    EXPECT_TRUE(owner.connected);
    EXPECT_GT(owner.bytes, 10000);
    expectWholeStream(result(real), 8);
}

// Handshakes made by hand, past what libsrt's caller sends: a stream id longer than SRT's 512
// bytes, or in an extension that claims more or less than the packet holds, is refused even with
// the awaited token in it, and takes nothing from the token's receiver, whose own handshake made the
// same way is then taken. That caller goes silent, and the sender ends the connection.
TEST_F(SrtListenerFromOutside, HandMadeHandshakesAreTakenOnlyWhenWhole) {
    ChildProcess& real = startReceiver(1, 8);
    const auto awaited = handMadeReceiver(1);
    const std::uint16_t port = awaited->mediaPort();
    ASSERT_NE(port, 0);
    const std::string token = awaited->field("token");
    std::string repeated;
    while (repeated.size() < 600) repeated += token;
    const struct {
        const char* name;
        std::string stream_id;
        std::uint16_t claimed_words;  // 0: the block's true size
    } refused[] = {
        {"600 bytes that start with the token", token + std::string(584, 'x'), 0},
        {"the token over and over, 608 bytes", repeated, 0},
        {"the token in a block that claims 300 words", token, 300},
        {"the token in a block that claims 2 words", token, 2},
    };
    std::uint32_t caller_id = 0x2000;
    for (const auto& caller : refused) {
        SCOPED_TRACE(caller.name);
        const auto answer = onHost(host(1), [&] {
            RawCaller raw(host(0).address, port, ++caller_id);
            const auto cookie = raw.induce();
            EXPECT_TRUE(cookie.has_value()) << "no answer to the induction";
            return cookie ? raw.conclude(*cookie, caller.stream_id, caller.claimed_words) : std::nullopt;
        });
        ASSERT_TRUE(answer.has_value()) << "no answer to the conclusion";
        EXPECT_GE(*answer, 1000) << "not refused";
    }
    const auto taken = onHost(host(1), [&] {
        RawCaller raw(host(0).address, port, ++caller_id);
        const auto cookie = raw.induce();
        return cookie ? raw.conclude(*cookie, token) : std::nullopt;
    });
    EXPECT_EQ(taken, RawCaller::kTaken);
    EXPECT_TRUE(awaited->closedBySender(30000)) << "the sender kept a connection whose caller went silent";
    expectWholeStream(result(real), 8);
}

// A token serves one caller: once its receiver has called, the same token is refused from its
// host and from any other, and the first caller keeps its stream.
TEST_F(SrtListenerFromOutside, ATokenIsTakenOnce) {
    const auto awaited = handMadeReceiver(1);
    const std::uint16_t port = awaited->mediaPort();
    ASSERT_NE(port, 0);
    const std::string token = awaited->field("token");
    auto first = onHost(host(1), [&] {
        std::string error;
        return transport::connectSrt(host(0).address, port, *transport::parseToken(token), 200, kCallTimeoutMs, error);
    });
    ASSERT_NE(first, nullptr);
    for (const std::size_t from : {1, 2}) {
        SCOPED_TRACE("again from host " + std::to_string(from));
        const auto again = onHost(host(from), [&] { return callListener(host(0).address, port, token); });
        EXPECT_FALSE(again.connected);
        EXPECT_EQ(again.bytes, 0);
    }
    std::uint8_t buffer[1500];
    std::size_t size = 0;
    long long bytes = 0;
    for (int i = 0; i < 200 && bytes < 100000; ++i) {
        if (first->receive(buffer, sizeof buffer, size, 100) == transport::MediaSource::Result::datagram) bytes += size;
    }
    EXPECT_GE(bytes, 100000) << "the first caller lost its stream";
}

// Two callers from the token's host present it at the same moment: one is taken and given the
// stream, the other is refused during the handshake instead of being connected and dropped.
TEST_F(SrtListenerFromOutside, TwoCallersWithOneTokenAtOnceGetOneConnection) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto awaited = handMadeReceiver(1);
        const std::uint16_t port = awaited->mediaPort();
        ASSERT_NE(port, 0);
        const std::string token = awaited->field("token");
        std::future<CallOutcome> callers[2];
        for (auto& caller : callers) {
            caller = std::async(std::launch::async,
                                [&] { return onHost(host(1), [&] { return callListener(host(0).address, port, token); }); });
        }
        const CallOutcome outcomes[2] = {callers[0].get(), callers[1].get()};
        EXPECT_NE(outcomes[0].connected, outcomes[1].connected);
        for (const auto& outcome : outcomes) {
            if (outcome.connected) {
                EXPECT_GT(outcome.bytes, 10000);
            } else {
                EXPECT_EQ(outcome.reject_reason, SRT_REJX_FORBIDDEN);
            }
        }
    }
}

// Dozens of strangers at once, handshakes left half done and receivers that never call: the real
// stream goes on whole, the strangers get nothing, the sender's threads, descriptors and memory
// come back to what they were, and a receiver that comes afterwards, from the strangers' host, gets
// its stream.
TEST_F(SrtListenerFromOutside, AFloodOfStrangersCostsTheSenderNothingLasting) {
    constexpr int kSeconds = 12;
    ChildProcess& real = startReceiver(1, kSeconds);
    // The real stream runs, and so do the sender's threads for it.
    ASSERT_TRUE(hosts_->command(host(0), {"sleep", "3"}));
    const ProcessUse before = useOf(sender_->pid());
    ASSERT_GT(before.threads, 0);

    const auto probe = handMadeReceiver(2);
    const std::uint16_t port = probe->mediaPort();
    ASSERT_NE(port, 0);
    constexpr int kCallers = 40, kHalfDone = 60, kSilent = 10;
    std::vector<std::future<CallOutcome>> callers;
    std::vector<std::future<bool>> half_done;
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(std::async(std::launch::async, [&, i] {
            return onHost(host(1 + i % 2), [&] { return callListener(host(0).address, port, randomToken()); });
        }));
    }
    for (int i = 0; i < kHalfDone; ++i) {
        half_done.push_back(std::async(std::launch::async, [&, i] {
            return onHost(host(2), [&] { return RawCaller(host(0).address, port, 0x1000 + i).induce().has_value(); });
        }));
    }
    // Receivers that take a token and never call: the listener awaits each for a while.
    std::vector<std::unique_ptr<HandMadeReceiver>> silent;
    for (int i = 0; i < kSilent; ++i) silent.push_back(handMadeReceiver(2));

    int answered = 0;
    for (auto& caller : callers) {
        const auto outcome = caller.get();
        EXPECT_FALSE(outcome.connected);
        EXPECT_EQ(outcome.bytes, 0);
    }
    for (auto& half : half_done) answered += half.get() ? 1 : 0;
    EXPECT_GT(answered, 0) << "no induction reached the listener";
    silent.clear();

    // What the flood took is given back: the sender may take a few seconds to close what it
    // opened for the silent receivers and for SRT's refused sockets.
    ProcessUse after;
    for (int i = 0; i < 100; ++i) {
        after = useOf(sender_->pid());
        if (after.descriptors <= before.descriptors + 2 && after.threads <= before.threads + 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_LE(after.descriptors, before.descriptors + 2);
    EXPECT_LE(after.threads, before.threads + 2);
    EXPECT_LT(after.resident_kib, before.resident_kib + 64 * 1024);
    expectWholeStream(result(real), kSeconds);

    const auto later = result(startReceiver(2, 3));
    expectWholeStream(later, 3);
}

}  // namespace
}  // namespace rvx::test

namespace rvx::test {
namespace {

// In this process on loopback: a caller is expected from the moment its token is made, before the
// sender's connection waits for it (a receiver may call as soon as the welcome arrives), and no
// longer once its time is over.
TEST(SrtListenerOnLoopback, ACallerIsExpectedFromItsTokenOnUntilItsTimeIsOver) {
    std::string error;
    auto listener = transport::SrtListener::open({"127.0.0.1"}, error);
    ASSERT_TRUE(listener) << error;
    const std::uint16_t port = listener->portFor("127.0.0.1");
    ASSERT_NE(port, 0);
    const auto never_cancelled = [] { return false; };

    listener->expect(1001, "127.0.0.1", std::chrono::steady_clock::now() + std::chrono::seconds(20));
    auto caller = transport::connectSrt("127.0.0.1", port, 1001, 120, 5000, error);
    ASSERT_TRUE(caller) << "called before anyone waited for it: " << error;
    EXPECT_TRUE(listener->accept(1001, never_cancelled));

    listener->expect(1002, "127.0.0.1", std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(transport::connectSrt("127.0.0.1", port, 1002, 120, 2000, error)) << "its time was over";
    EXPECT_FALSE(listener->accept(1002, never_cancelled));
    EXPECT_FALSE(listener->accept(1003, never_cancelled)) << "never expected";
}

}  // namespace
}  // namespace rvx::test
