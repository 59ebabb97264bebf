// Each SDK test runs with its own HOME (holding a configuration) and runtime directory, so that
// parallel tests never see each other's senders; helpers make senders, receivers and captures.
#pragma once

#include "RVXlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rvx::test {

// Gives a test a private directory tree, points the environment at it and starts the library
// there, then undoes this at the end. Senders and receivers made through the helpers are recorded
// in two lists, and TearDown destroys whatever is still listed. The waiting helpers poll against a
// steady clock, so a failure shows as a false result or a missing picture instead of a hang.
// Capture helpers free the frames they do not hand over, and writeConfig restarts the library, so
// it belongs before any sender or receiver is made.
class SdkTest : public testing::Test {
protected:
    static constexpr const char* kEndMarker = "<end/>";

    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/rvx-sdk-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "home" / ".rvx");
        std::filesystem::create_directories(root_ / "runtime");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        // The environment is set before writeConfig and RVXlib_initialize below, so the library
        // starts with these directories and not the user's own.
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        setenv("RVX_DISCOVERY", "local", 1);
        unsetenv("RVX_CODEC");
        writeConfig(R"({"rvx": {"machinename": "TESTHOST"}})");
        ASSERT_TRUE(RVXlib_initialize());
    }

    void TearDown() override {
        // The order matters: instances go while the library is still up, and the directories go
        // last, when nothing uses them any more.
        for (auto* r : receivers_) RVXlib_recv_destroy(r);
        for (auto* s : senders_) RVXlib_send_destroy(s);
        RVXlib_destroy();
        std::filesystem::remove_all(root_);
    }

    // Replaces the configuration; read again at the next RVXlib_initialize.
    void writeConfig(const std::string& json) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the library starts again. Opening it truncates the old configuration.
        std::ofstream(root_ / "home" / ".rvx" / "rvx-config.v1.json") << json;
        RVXlib_destroy();
        RVXlib_initialize();
    }

    RVXlib_send_instance_t makeSender(const std::string& name, bool clock_video = false, bool clock_audio = false) {
        const RVXlib_send_create_t settings{name.c_str(), nullptr, clock_video, clock_audio};
        auto* sender = RVXlib_send_create(&settings);
        if (sender) senders_.push_back(sender);
        return sender;
    }

    void destroySender(RVXlib_send_instance_t sender) {
        // Taken off the list first, or TearDown would destroy the same sender a second time.
        std::erase(senders_, sender);
        RVXlib_send_destroy(sender);
    }

    void destroyReceiver(RVXlib_recv_instance_t receiver) {
        std::erase(receivers_, receiver);
        RVXlib_recv_destroy(receiver);
    }

    RVXlib_recv_instance_t makeReceiver(RVXlib_send_instance_t sender,
                                        int color_format = RVXlib_recv_color_format_best,
                                        int bandwidth = RVXlib_recv_bandwidth_highest, bool fields = true) {
        // Passes on both name and address, and dereferences the result, so the sender must be a
        // live one.
        return makeReceiverFor(*RVXlib_send_get_source_name(sender), color_format, bandwidth, fields);
    }

    RVXlib_recv_instance_t makeReceiverFor(const RVXlib_source_t& source, int color_format = RVXlib_recv_color_format_best,
                                           int bandwidth = RVXlib_recv_bandwidth_highest, bool fields = true) {
        const RVXlib_recv_create_v3_t settings{source, color_format, bandwidth, fields, "test receiver"};
        auto* receiver = RVXlib_recv_create_v3(&settings);
        // A failed creation is returned as null and not recorded, which leaves the check to the
        // test.
        if (receiver) receivers_.push_back(receiver);
        return receiver;
    }

    static bool waitFor(const std::function<bool()>& done, int timeout_ms = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // The condition is tried before the clock is read, so it runs at least once even with a
        // time-out of 0. A condition that itself blocks for 100 ms can overrun the deadline by
        // about that much.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    static bool waitForConnections(RVXlib_send_instance_t sender, int count) {
        return waitFor([&] { return RVXlib_send_get_no_connections(sender, 0) >= count; });
    }

    // Captures until a frame of the wanted type arrives (others are freed); false on time-out.
    static bool captureType(RVXlib_recv_instance_t receiver, int wanted, RVXlib_video_frame_v2_t* video,
                            RVXlib_audio_frame_v2_t* audio, RVXlib_metadata_frame_t* metadata,
                            int timeout_ms = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // Here the clock comes first: with a time-out of 0 nothing is captured and the result is
        // false.
        while (std::chrono::steady_clock::now() < deadline) {
            RVXlib_video_frame_v2_t v{};
            RVXlib_audio_frame_v2_t a{};
            RVXlib_metadata_frame_t m{};
            const int type = RVXlib_recv_capture_v2(receiver, &v, &a, &m, 100);
            if (type == wanted) {
                // With a pointer given, the frame passes to the caller, who must free it through
                // the same receiver. With null, a frame that holds data is freed below and only
                // its arrival is reported.
                if (video) *video = v;
                if (audio) *audio = a;
                if (metadata) *metadata = m;
                if (type == RVXlib_frame_type_video && !video) RVXlib_recv_free_video_v2(receiver, &v);
                if (type == RVXlib_frame_type_audio && !audio) RVXlib_recv_free_audio_v2(receiver, &a);
                if (type == RVXlib_frame_type_metadata && !metadata) RVXlib_recv_free_metadata(receiver, &m);
                return true;
            }
            // Frames of other types are lost to the caller: waiting for video discards any
            // metadata that comes first.
            if (type == RVXlib_frame_type_video) RVXlib_recv_free_video_v2(receiver, &v);
            if (type == RVXlib_frame_type_audio) RVXlib_recv_free_audio_v2(receiver, &a);
            if (type == RVXlib_frame_type_metadata) RVXlib_recv_free_metadata(receiver, &m);
        }
        return false;
    }

    // Ends a run of frames with metadata, which no queue drops and which arrives after them.
    static void sendEndMarker(RVXlib_send_instance_t sender) {
        RVXlib_metadata_frame_t end{0, RVXlib_send_timecode_synthesize, const_cast<char*>(kEndMarker)};
        RVXlib_send_send_metadata(sender, &end);
    }

    // Captures until the end marker (a minute at most), handing each video frame and audio
    // buffer to the callbacks before freeing it.
    static void captureUntilEnd(RVXlib_recv_instance_t receiver,
                                const std::function<void(const RVXlib_video_frame_v2_t&)>& on_video,
                                const std::function<void(const RVXlib_audio_frame_v2_t&)>& on_audio = {}) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Running out of time looks the same to the caller as finding the marker, so tests have to
        // check what their callbacks counted.
        while (std::chrono::steady_clock::now() < until) {
            RVXlib_video_frame_v2_t video{};
            RVXlib_audio_frame_v2_t audio{};
            RVXlib_metadata_frame_t metadata{};
            const int type = RVXlib_recv_capture_v2(receiver, &video, &audio, &metadata, 100);
            if (type == RVXlib_frame_type_video) {
                // The frame is freed right after the call, so a callback must copy what it wants
                // to keep. Unlike on_audio, on_video may not be empty, as calling an empty
                // std::function throws.
                on_video(video);
                RVXlib_recv_free_video_v2(receiver, &video);
            } else if (type == RVXlib_frame_type_audio) {
                if (on_audio) on_audio(audio);
                RVXlib_recv_free_audio_v2(receiver, &audio);
            } else if (type == RVXlib_frame_type_metadata) {
                // Compared as text, not by pointer, and before the free that ends the use of
                // p_data. Other metadata is freed and passed over.
                const bool end = std::string(metadata.p_data) == kEndMarker;
                RVXlib_recv_free_metadata(receiver, &metadata);
                if (end) return;
            }
        }
    }

    static RVXlib_video_frame_v2_t videoFrame(int width, int height, uint32_t fourcc, uint8_t* data,
                                              int format = RVXlib_frame_format_type_progressive) {
        RVXlib_video_frame_v2_t frame{};
        frame.xres = width;
        frame.yres = height;
        frame.FourCC = fourcc;
        frame.frame_rate_N = 30;
        frame.frame_rate_D = 1;
        frame.picture_aspect_ratio = 16.0f / 9.0f;
        frame.frame_format_type = format;
        frame.timecode = RVXlib_send_timecode_synthesize;
        // Only the pointer is stored, so the caller's buffer must outlive the frame's use.
        frame.p_data = data;
        // Four bytes a pixel for BGRA and two for anything else: a UYVY line of 320 pixels takes
        // 640 bytes, a BGRA line of 640 takes 2560. Another format needs its own case here if its
        // lines differ.
        frame.line_stride_in_bytes = width * (fourcc == RVXlib_FourCC_type_BGRA ? 4 : 2);
        return frame;
    }

    std::filesystem::path root_;
    // Holds the senders TearDown still has to destroy; one destroyed directly, without
    // destroySender, would stay listed.
    std::vector<RVXlib_send_instance_t> senders_;
    std::vector<RVXlib_recv_instance_t> receivers_;
};

}  // namespace rvx::test
