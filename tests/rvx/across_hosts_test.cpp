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

}  // namespace
}  // namespace rvx::test
