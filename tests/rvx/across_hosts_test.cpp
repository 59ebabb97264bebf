// Two hosts: network namespaces of their own joined by a veth pair. Across the link pictures go
// compressed, and the receiver finds its source by name through the sender's host address.
#include "child_process.h"
#include "network_namespaces.h"
#include "sdk_fixture.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>

namespace rvx::test {
namespace {

class AcrossHostsTest : public SdkTest {
protected:
    void SetUp() override {
        SdkTest::SetUp();
        hosts_ = std::make_unique<NamespacePair>();
        if (!hosts_->ready()) GTEST_SKIP() << "no network namespaces: " << hosts_->reason();
    }

    std::vector<std::string> hostEnvironment(const std::string& host, const std::string& machine) {
        const auto home = root_ / host;
        std::filesystem::create_directories(home / ".rvx");
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(home / ".rvx" / "rvx-config.v1.json") << R"({"rvx": {"machinename": ")" << machine << R"("}})";
        return {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                "RVX_DISCOVERY=addresses"};
    }

    nlohmann::json receive(const std::vector<std::string>& args) {
        std::vector<std::string> argv{buildPath("bin/rvxprobe"), "recv"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess& receiver = hosts_->run(hosts_->second(), argv, hostEnvironment("b", "HOSTB"));
        const auto status = receiver.wait(90000);
        EXPECT_EQ(status, 0) << receiver.output();
        return nlohmann::json::parse(receiver.output(), nullptr, false);
    }

    std::unique_ptr<NamespacePair> hosts_;
};

TEST_F(AcrossHostsTest, PicturesTravelCompressedAndSoundAndMetadataAlongside) {
    const struct {
        const char* fourcc;
        const char* format;
        std::size_t raw_bytes;
    } cases[] = {{"UYVY", "uyvy-bgra", 1280 * 720 * 2}, {"BGRA", "best", 1280 * 720 * 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fourcc);
        const std::string channel = std::string("Across ") + c.fourcc;
        ChildProcess& sender = hosts_->run(hosts_->first(),
                                           {buildPath("bin/rvxprobe"), "send", channel, "--size", "1280x720",
                                            "--fourcc", c.fourcc, "--rate", "25/1", "--metadata", "<across/>"},
                                           hostEnvironment("a", "HOSTA"));
        ASSERT_TRUE(sender.waitForLine("sending HOSTA (" + channel + ")", 20000)) << sender.output();
        const auto result = receive({"HOSTA (" + channel + ")", "--extra", hosts_->first().address, "--seconds", "4",
                                     "--format", c.format, "--send-metadata", "<back/>"});
        ASSERT_TRUE(result.is_object());
        EXPECT_GT(result["video_frames"].get<int>(), 10);
        EXPECT_EQ(result["width"], 1280);
        EXPECT_EQ(result["fourcc"], c.fourcc);
        EXPECT_GT(result["audio_frames"].get<int>(), 10);
        EXPECT_NE(std::find(result["metadata"].begin(), result["metadata"].end(), "<across/>"),
                  result["metadata"].end());
        // Compressed on the wire: far fewer bytes a frame than the raw picture.
        EXPECT_LT(result["video_bytes_per_frame"].get<std::size_t>(), c.raw_bytes / 3);
        EXPECT_TRUE(sender.waitForLine("Received meta-data : <back/>", 20000)) << sender.output();
        sender.signal(SIGTERM);
        sender.wait(20000);
    }
}

// The other host floods the sender with connections that never finish their hello, round after
// round, while a real receiver on that host connects: it gets in and its pictures flow.
TEST_F(AcrossHostsTest, AReceiverGetsInWhileItsHostFloodsTheSenderWithUnfinishedHellos) {
    ChildProcess& sender = hosts_->run(hosts_->first(),
                                       {buildPath("bin/rvxprobe"), "send", "Flooded", "--size", "320x180",
                                        "--rate", "25/1"},
                                       hostEnvironment("a", "HOSTA"));
    ASSERT_TRUE(sender.waitForLine("sending HOSTA (Flooded) at ", 20000)) << sender.output();
    const auto& said = sender.output();
    const auto at = said.find("sending HOSTA (Flooded) at ");
    const auto line_end = said.find('\n', at);
    const std::string listening = said.substr(at, line_end - at);
    const std::string port = listening.substr(listening.rfind(':') + 1);
    // 70 connections a round, more than the sender takes: half silent, half with the header of
    // a hello that never comes; each round lasts about the hello's deadline.
    const std::string flood = R"(
        end=$((SECONDS + 40))
        while (( SECONDS < end )); do
            fds=()
            for i in $(seq 70); do
                exec {fd}<>"/dev/tcp/$0/$1" || continue
                fds+=("$fd")
                if (( i % 2 )); then printf '\x01\x00\x00\x00\x00\x01\x00\x00' >&"$fd"; fi
            done
            echo "flooding with ${#fds[@]}"
            sleep 4
            for fd in "${fds[@]}"; do exec {fd}>&-; done
        done)";
    ChildProcess& attacker =
        hosts_->run(hosts_->second(), {"/bin/bash", "-c", flood, hosts_->first().address, port});
    ASSERT_TRUE(attacker.waitForLine("flooding with 70", 20000)) << attacker.output();

    const auto result = receive({"HOSTA (Flooded)", "--extra", hosts_->first().address, "--seconds", "4"});
    ASSERT_TRUE(result.is_object());
    EXPECT_GT(result["video_frames"].get<int>(), 10);
    EXPECT_EQ(result["width"], 320);
    // The flood was there all along: a new round, and connections pushed out to make room.
    EXPECT_TRUE(attacker.waitForLine("flooding with 70", 20000)) << attacker.output();
    EXPECT_TRUE(sender.waitForLine("to make room for a new one", 20000)) << sender.output();
    sender.signal(SIGTERM);
    sender.wait(20000);
}

}  // namespace
}  // namespace rvx::test
