// A receiver on the sender's own host keeps the connection itself, whatever the transport
// switches say: no datagram stream on loopback, and never multicast in this namespace.
#include "sdk_fixture.h"

#include "signals/test_picture.h"

namespace rvx::test {
namespace {

// Runs the same picture exchange under three configurations that switch transports on or off, and
// expects the receiver to report tcp each time. A round restarts the library with its settings,
// connects a sender and a receiver, and keeps a thread sending until a capture has ended and the
// transport has been read. Both instances are destroyed at the end of the round, because the next
// one restarts the library.
class SameHostTransportTest : public SdkTest {};

TEST_F(SameHostTransportTest, ReceiversOnThisHostKeepTheConnectionWhateverTheSwitches) {
    setenv("RVX_CODEC", "compressed", 1);
    const char* cases[] = {
        R"({"rvx": {"machinename": "TESTHOST", "multicast": {"send": {"enable": true}}}})",
        R"({"rvx": {"machinename": "TESTHOST", "tcp": {"send": {"enable": false}, "recv": {"enable": false}}}})",
        R"({"rvx": {"machinename": "TESTHOST", "rudp": {"recv": {"enable": false}}, "unicast": {"send": {"enable": false}}}})",
    };
    for (const char* settings : cases) {
        SCOPED_TRACE(settings);
        writeConfig(settings);
        auto* sender = makeSender("same host");
        auto* receiver = makeReceiver(sender);
        ASSERT_TRUE(waitForConnections(sender, 1));
        std::vector<uint8_t> picture;
        tools::drawTestPicture(RVXlib_FourCC_type_UYVY, 320, 180, 1, picture);
        std::atomic<bool> sending{true};
        std::thread frames([&] {
            auto frame = videoFrame(320, 180, RVXlib_FourCC_type_UYVY, picture.data());
            while (sending) RVXlib_send_send_video_v2(sender, &frame);
        });
        RVXlib_video_frame_v2_t got{};
        EXPECT_TRUE(captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr));
        // The frame starts zeroed, so after a time-out p_data is still null and there is nothing
        // to free.
        if (got.p_data) RVXlib_recv_free_video_v2(receiver, &got);
        const char* transport = RVXlib_recv_get_transport(receiver);
        ASSERT_NE(transport, nullptr);
        EXPECT_STREQ(transport, "tcp");
        // The thread reads the picture and uses the sender, so it must end before either goes
        // away.
        sending = false;
        frames.join();
        destroyReceiver(receiver);
        destroySender(sender);
    }
}

}  // namespace
}  // namespace rvx::test
