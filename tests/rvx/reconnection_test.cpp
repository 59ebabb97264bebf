// A receiver whose source goes away keeps trying, finds the source again by name and resumes.
#include "sdk_fixture.h"

namespace rvx::test {
namespace {

// Checks that a receiver outlives its sender. Two tests destroy the sender, make another under the
// same name and expect the untouched receiver to carry on; the third starts from a name with no
// address. Timecodes serve as marks that tell which sender a picture came from. The receiver is
// neither made nor set up a second time, so what works afterwards was restored by the library.
class ReconnectionTest : public SdkTest {
protected:
    // Sends the frame again on each round, so a picture sent before the connection is up does not
    // decide the result, and succeeds once one comes back with its timecode equal to mark. A
    // leftover picture marked 1 is freed and skipped while 2 is awaited.
    static bool videoArrives(RVXlib_send_instance_t sender, RVXlib_recv_instance_t receiver, int64_t mark) {
        std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
        auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, picture.data());
        frame.timecode = mark;
        return waitFor([&] {
            RVXlib_send_send_video_v2(sender, &frame);
            RVXlib_video_frame_v2_t got{};
            if (!captureType(receiver, RVXlib_frame_type_video, &got, nullptr, nullptr, 100)) return false;
            const bool match = got.timecode == mark;
            RVXlib_recv_free_video_v2(receiver, &got);
            return match;
        });
    }
};

TEST_F(ReconnectionTest, ResumesWhenTheSourceComesBackOnAnotherPort) {
    auto* sender = makeSender("comes and goes");
    // Copied into strings, because the sender that hands out these pointers is destroyed before
    // the comparisons.
    const std::string name = RVXlib_send_get_source_name(sender)->p_rvx_name;
    const std::string old_address = RVXlib_send_get_source_name(sender)->p_url_address;
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(videoArrives(sender, receiver, 1));

    destroySender(sender);
    ASSERT_TRUE(waitFor([&] { return RVXlib_recv_get_no_connections(receiver) == 0; }));
    auto* again = makeSender("comes and goes");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(RVXlib_send_get_source_name(again)->p_rvx_name, name);
    EXPECT_NE(RVXlib_send_get_source_name(again)->p_url_address, old_address);
    // The new connection announces itself with a status change, then pictures flow again.
    EXPECT_TRUE(captureType(receiver, RVXlib_frame_type_status_change, nullptr, nullptr, nullptr));
    EXPECT_TRUE(videoArrives(again, receiver, 2));
}

TEST_F(ReconnectionTest, AReceiverCreatedWithOnlyANameFindsItsSource) {
    auto* sender = makeSender("by name");
    const RVXlib_source_t name_only{RVXlib_send_get_source_name(sender)->p_rvx_name, nullptr};
    auto* receiver = makeReceiverFor(name_only);
    ASSERT_NE(receiver, nullptr);
    EXPECT_TRUE(videoArrives(sender, receiver, 7));
}

TEST_F(ReconnectionTest, TallyAndConnectionMetadataAreSentAgainAfterReconnecting) {
    auto* sender = makeSender("remembers");
    auto* receiver = makeReceiver(sender);
    const RVXlib_tally_t program{true, false};
    RVXlib_recv_set_tally(receiver, &program);
    RVXlib_metadata_frame_t product{0, 0, const_cast<char*>("<rvx_product/>")};
    RVXlib_recv_add_connection_metadata(receiver, &product);
    ASSERT_TRUE(videoArrives(sender, receiver, 1));

    destroySender(sender);
    // Needs no wait for the disconnect: only this sender sends mark 2.
    auto* again = makeSender("remembers");
    ASSERT_TRUE(videoArrives(again, receiver, 2));
    RVXlib_tally_t tally{};
    EXPECT_TRUE(waitFor([&] {
        RVXlib_send_get_tally(again, &tally, 100);
        return tally.on_program;
    }));
    RVXlib_metadata_frame_t got{};
    // The receiver was given this metadata once, before the first sender went, so the new sender
    // can only have it from a resend.
    ASSERT_EQ(RVXlib_send_capture(again, &got, 20000), RVXlib_frame_type_metadata);
    EXPECT_STREQ(got.p_data, "<rvx_product/>");
    RVXlib_send_free_metadata(again, &got);
}

}  // namespace
}  // namespace rvx::test
