// Metadata both ways, connection metadata and status changes, tally and camera control.
#include "sdk_fixture.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace rvx::test {
namespace {

// Helpers that turn one exchange into a value a test can compare. Those that capture copy the text
// into a string and free the frame straight away, so no test has to keep track of library memory.
// An empty string stands for nothing received, which is why the tests only ever send texts that
// are not empty.
class MetadataTest : public SdkTest {
protected:
    // The frame only points at the value, so the string has to outlive every use of the frame. The
    // cast is there because the frame's pointer is not const. A length of 0, the default, means
    // the text runs up to its terminating zero.
    static RVXlib_metadata_frame_t text(const char* value, int length = 0) {
        return {length, RVXlib_send_timecode_synthesize, const_cast<char*>(value)};
    }

    // The next metadata text that reaches the sender, or empty on time-out.
    static std::string upstream(RVXlib_send_instance_t sender, int timeout_ms = 20000) {
        RVXlib_metadata_frame_t frame{};
        // Any other result, a time-out included, ends here without freeing, as no metadata was
        // handed over.
        if (RVXlib_send_capture(sender, &frame, timeout_ms) != RVXlib_frame_type_metadata) return {};
        std::string value(frame.p_data);
        // The length that arrives leaves out the terminating zero, whichever way the other side
        // stated it.
        EXPECT_EQ(frame.length, static_cast<int>(value.size()));
        RVXlib_send_free_metadata(sender, &frame);
        return value;
    }

    // Unlike upstream(), it takes no time-out and relies on the default of captureType().
    static std::string downstream(RVXlib_recv_instance_t receiver) {
        RVXlib_metadata_frame_t frame{};
        if (!captureType(receiver, RVXlib_frame_type_metadata, nullptr, nullptr, &frame)) return {};
        std::string value(frame.p_data);
        RVXlib_recv_free_metadata(receiver, &frame);
        return value;
    }

    static bool waitForStatusChange(RVXlib_recv_instance_t receiver) {
        return captureType(receiver, RVXlib_frame_type_status_change, nullptr, nullptr, nullptr);
    }

    // A missing address becomes an empty string, so tests can compare without checking for null.
    // Where null itself matters, the test calls the library directly.
    static std::string webControl(RVXlib_recv_instance_t receiver) {
        const char* address = RVXlib_recv_get_web_control(receiver);
        std::string value = address ? address : "";
        RVXlib_recv_free_string(receiver, address);
        return value;
    }
};

// Each rule is tried in both directions with the same frame. The body has 16 characters, so the
// lengths are 16, 17 and 0, and all three must arrive as the same 16 characters.
TEST_F(MetadataTest, TextsTravelBothWaysWithAnyLengthRule) {
    auto* sender = makeSender("metadata");
    auto* receiver = makeReceiver(sender);
    // The loop sends from both ends, so both ends must see the connection before it starts.
    ASSERT_TRUE(waitForConnections(sender, 1));
    ASSERT_TRUE(waitFor([&] { return RVXlib_recv_get_no_connections(receiver) == 1; }));
    const std::string body = "<gpi state=\"1\"/>";
    const struct {
        const char* rule;
        int length;
    } cases[] = {{"without the zero", static_cast<int>(body.size())},
                 {"with the zero", static_cast<int>(body.size()) + 1},
                 {"up to the zero", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        auto frame = text(body.c_str(), c.length);
        RVXlib_send_send_metadata(sender, &frame);
        // Each text is taken out before the next is sent, so a comparison cannot match one left
        // over from an earlier case.
        EXPECT_EQ(downstream(receiver), body);
        ASSERT_TRUE(RVXlib_recv_send_metadata(receiver, &frame));
        EXPECT_EQ(upstream(sender), body);
    }
    // A length shorter than the text cuts it.
    auto cut = text(body.c_str(), 4);
    ASSERT_TRUE(RVXlib_recv_send_metadata(receiver, &cut));
    EXPECT_EQ(upstream(sender), "<gpi");
}

TEST_F(MetadataTest, SenderConnectionMetadataGivesStatusChangesPtzAndWebControl) {
    auto* sender = makeSender("camera");
    auto caps = text("<rvx_capabilities krv_kvm=\"true\" krv_ptz=\"true\" web_control=\"http://camera.local/\" "
                     "rvx_type=\"RVX\"/>");
    // Added before the receiver exists, so that the first status change already finds the
    // capabilities in place.
    RVXlib_send_add_connection_metadata(sender, &caps);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForStatusChange(receiver));
    EXPECT_TRUE(RVXlib_recv_ptz_is_supported(receiver));
    EXPECT_EQ(webControl(receiver), "http://camera.local/");

    // Replaced later: existing connections hear of it at once.
    RVXlib_send_clear_connection_metadata(sender);
    auto plain = text("<rvx_capabilities krv_ptz=\"false\"/>");
    RVXlib_send_add_connection_metadata(sender, &plain);
    // Clearing and adding are two calls, so the test does not count on a single status change.
    // Each round first waits for a change and only then looks at the state, and it goes round
    // again if the state is still the old one.
    ASSERT_TRUE(waitFor([&] {
        return waitForStatusChange(receiver) && !RVXlib_recv_ptz_is_supported(receiver) && webControl(receiver).empty();
    }));
}

TEST_F(MetadataTest, EveryConnectionGivesAStatusChangeEvenWithoutConnectionMetadata) {
    auto* sender = makeSender("plain");
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitForStatusChange(receiver));
    EXPECT_FALSE(RVXlib_recv_ptz_is_supported(receiver));
    // Asked directly and not through webControl(), which would turn null into an empty string and
    // hide the difference.
    EXPECT_EQ(RVXlib_recv_get_web_control(receiver), nullptr);
}

TEST_F(MetadataTest, ReceiverConnectionMetadataReachesTheSenderBeforeAndAfterConnecting) {
    auto* sender = makeSender("product");
    const RVXlib_source_t source = *RVXlib_send_get_source_name(sender);
    // The receiver is created by hand so that its metadata can be added right after creation,
    // before the test waits for the connection.
    const RVXlib_recv_create_v3_t settings{source, RVXlib_recv_color_format_UYVY_BGRA, RVXlib_recv_bandwidth_highest,
                                           false, "test"};
    auto* receiver = RVXlib_recv_create_v3(&settings);
    receivers_.push_back(receiver);
    auto product = text("<rvx_product long_name=\"Feedviewer\"/>");
    RVXlib_recv_add_connection_metadata(receiver, &product);
    EXPECT_EQ(upstream(sender), "<rvx_product long_name=\"Feedviewer\"/>");
    ASSERT_TRUE(waitFor([&] { return RVXlib_recv_get_no_connections(receiver) == 1; }));
    auto more = text("<more/>");
    RVXlib_recv_add_connection_metadata(receiver, &more);
    // An addition sends the whole set again, the earlier element followed by the new one, and not
    // just what was added.
    EXPECT_EQ(upstream(sender), "<rvx_product long_name=\"Feedviewer\"/><more/>");
}

TEST_F(MetadataTest, TallyIsCombinedOverTheConnectedReceivers) {
    auto* sender = makeSender("tally");
    auto* first = makeReceiver(sender);
    auto* second = makeReceiver(sender);
    ASSERT_TRUE(waitForConnections(sender, 2));
    // The sender counts a connection once it has welcomed it; a receiver that is scheduled late
    // reads the welcome later, and a tally set before then only goes out once it has.
    ASSERT_TRUE(waitFor([&] {
        return RVXlib_recv_get_no_connections(first) == 1 && RVXlib_recv_get_no_connections(second) == 1;
    }));
    RVXlib_tally_t tally{};
    // Each receiver sets a different flag, so the sender sees both only if it combines them:
    // {true, false} with {false, true} gives {true, true}.
    const RVXlib_tally_t program{true, false}, preview{false, true};
    ASSERT_TRUE(RVXlib_recv_set_tally(first, &program));
    ASSERT_TRUE(RVXlib_recv_set_tally(second, &preview));
    // The two tallies may arrive one after the other, so the call's result is ignored and the
    // state is looked at until both flags are on.
    ASSERT_TRUE(waitFor([&] {
        RVXlib_send_get_tally(sender, &tally, 100);
        return tally.on_program && tally.on_preview;
    }));
    EXPECT_FALSE(RVXlib_send_get_tally(sender, &tally, 0));  // no change since the last call

    // Taken off the fixture's list first, since the handle is no longer valid once it is destroyed
    // here.
    std::erase(receivers_, first);
    RVXlib_recv_destroy(first);
    // The program flag came from the first receiver alone, so it goes out with that connection,
    // while the second one's preview stays.
    ASSERT_TRUE(waitFor([&] {
        RVXlib_send_get_tally(sender, &tally, 100);
        return !tally.on_program && tally.on_preview;
    }));
    // Tally is not handed to the sender as metadata.
    RVXlib_metadata_frame_t frame{};
    EXPECT_EQ(RVXlib_send_capture(sender, &frame, 200), RVXlib_frame_type_none);
}

TEST_F(MetadataTest, CameraControlCallsArriveAtTheSenderAsElements) {
    auto* sender = makeSender("ptz");
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitFor([&] { return RVXlib_recv_get_no_connections(receiver) == 1; }));
    // The calls are stored and not made here; the loop runs one and waits for its element before
    // the next, so each element is matched to its own call. Numbers are written with six decimals:
    // 0.25 becomes 0.250000.
    const struct {
        std::function<bool()> call;
        const char* element;
    } cases[] = {
        {[&] { return RVXlib_recv_ptz_zoom(receiver, 0.25f); }, "<rvx_ptz_zoom zoom=\"0.250000\"/>"},
        {[&] { return RVXlib_recv_ptz_zoom_speed(receiver, -1.0f); }, "<rvx_ptz_zoom_speed zoom_speed=\"-1.000000\"/>"},
        {[&] { return RVXlib_recv_ptz_pan_tilt(receiver, 0.5f, -0.5f); },
         "<rvx_ptz_pan_tilt pan=\"0.500000\" tilt=\"-0.500000\"/>"},
        {[&] { return RVXlib_recv_ptz_pan_tilt_speed(receiver, -0.32f, 0.0f); },
         "<rvx_ptz_pan_tilt_speed pan_speed=\"-0.320000\" tilt_speed=\"0.000000\"/>"},
        {[&] { return RVXlib_recv_ptz_store_preset(receiver, 2); }, "<rvx_ptz_store_preset index=\"2\"/>"},
        {[&] { return RVXlib_recv_ptz_recall_preset(receiver, 2, 1.0f); },
         "<rvx_ptz_recall_preset index=\"2\" speed=\"1.000000\"/>"},
        {[&] { return RVXlib_recv_ptz_auto_focus(receiver); }, "<rvx_ptz_focus mode=\"auto\"/>"},
        {[&] { return RVXlib_recv_ptz_focus(receiver, 0.75f); }, "<rvx_ptz_focus mode=\"manual\" distance=\"0.750000\"/>"},
        {[&] { return RVXlib_recv_ptz_focus_speed(receiver, 0.1f); }, "<rvx_ptz_focus_speed speed=\"0.100000\"/>"},
        {[&] { return RVXlib_recv_ptz_white_balance_auto(receiver); }, "<rvx_ptz_white_balance mode=\"auto\"/>"},
        {[&] { return RVXlib_recv_ptz_white_balance_manual(receiver, 0.5f, 0.25f); },
         "<rvx_ptz_white_balance mode=\"manual\" red=\"0.500000\" blue=\"0.250000\"/>"},
        {[&] { return RVXlib_recv_ptz_exposure_auto(receiver); }, "<rvx_ptz_exposure mode=\"auto\"/>"},
        {[&] { return RVXlib_recv_ptz_exposure_manual(receiver, 0.5f); },
         "<rvx_ptz_exposure mode=\"manual\" value=\"0.500000\"/>"},
        {[&] { return RVXlib_recv_ptz_exposure_manual_v2(receiver, 0.5f, 0.5f, 0.5f); },
         "<rvx_ptz_exposure mode=\"manual\" iris=\"0.500000\" gain=\"0.500000\" shutter_speed=\"0.500000\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        ASSERT_TRUE(c.call());
        EXPECT_EQ(upstream(sender), c.element);
    }
    // Values that make no sense as a position or a preset are refused at the call, which returns
    // false.
    EXPECT_FALSE(RVXlib_recv_ptz_zoom(receiver, std::nanf("")));
    EXPECT_FALSE(RVXlib_recv_ptz_store_preset(receiver, -1));
}

TEST_F(MetadataTest, UpstreamCallsFromOtherThreadsWhileCapturing) {
    auto* sender = makeSender("threads", true);
    auto* receiver = makeReceiver(sender);
    ASSERT_TRUE(waitFor([&] { return RVXlib_recv_get_no_connections(receiver) == 1; }));
    std::atomic<bool> capturing{true};
    // Keeps the receiver busy capturing while other threads send through the same instance. The 50
    // ms time-out bounds how long the thread takes to notice that it should stop.
    std::thread capturer([&] {
        while (capturing) {
            RVXlib_video_frame_v2_t video{};
            RVXlib_audio_frame_v2_t audio{};
            RVXlib_metadata_frame_t metadata{};
            const int type = RVXlib_recv_capture_v2(receiver, &video, &audio, &metadata, 50);
            // What was captured decides which structure was filled, so only that one is freed,
            // with the function for its type.
            if (type == RVXlib_frame_type_video) RVXlib_recv_free_video_v2(receiver, &video);
            if (type == RVXlib_frame_type_audio) RVXlib_recv_free_audio_v2(receiver, &audio);
            if (type == RVXlib_frame_type_metadata) RVXlib_recv_free_metadata(receiver, &metadata);
        }
    });
    std::vector<uint8_t> picture(64 * 16 * 2, 0x80);
    std::thread video([&] {
        auto frame = videoFrame(64, 16, RVXlib_FourCC_type_UYVY, picture.data());
        frame.frame_rate_N = 200;
        for (int i = 0; i < 100; ++i) RVXlib_send_send_video_v2(sender, &frame);
    });
    // Tally and zoom calls alternate on one thread while the main thread sends metadata. Only the
    // 50 zooms are counted below, because tally is not handed over as metadata.
    std::thread tally([&] {
        for (int i = 0; i < 50; ++i) {
            const RVXlib_tally_t t{i % 2 == 0, true};
            RVXlib_recv_set_tally(receiver, &t);
            RVXlib_recv_ptz_zoom(receiver, 0.1f * static_cast<float>(i % 10));
        }
    });
    for (int i = 0; i < 50; ++i) {
        const std::string body = "<n i=\"" + std::to_string(i) + "\"/>";
        auto frame = text(body.c_str());
        ASSERT_TRUE(RVXlib_recv_send_metadata(receiver, &frame));
    }
    // Both senders are done before the first text is read, so the sender has to hold the texts
    // until they are captured.
    tally.join();
    video.join();
    int numbered = 0, zooms = 0;
    // Texts of two threads may interleave in any way, so the order is checked among the numbered
    // ones only and zooms are just counted. If one is lost, upstream() times out and returns an
    // empty string, which ends the loop and leaves the counts below 50 to fail the test.
    for (std::string got = upstream(sender); !got.empty(); got = upstream(sender)) {
        if (got.rfind("<n i=\"", 0) == 0) {
            EXPECT_EQ(got, "<n i=\"" + std::to_string(numbered) + "\"/>");
            ++numbered;
        }
        // The space at the end of the prefix keeps rvx_ptz_zoom_speed from matching.
        if (got.rfind("<rvx_ptz_zoom ", 0) == 0) ++zooms;
        if (numbered == 50 && zooms == 50) break;
    }
    // Cleared before the join, which would otherwise wait forever for the capture loop.
    capturing = false;
    capturer.join();
    EXPECT_EQ(numbered, 50);
    EXPECT_EQ(zooms, 50);
}

}  // namespace
}  // namespace rvx::test
