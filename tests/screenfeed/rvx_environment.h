// Tests that send through the real SDK run with their own HOME and runtime folder, so that
// parallel tests never see each other's sources; a receiver in the same process takes what the
// program sends over loopback (or the same-host picture ring).
#pragma once

#include <RVXlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace screenfeed_test {

using rvx::test::TempDir;

inline constexpr const char* kScreenfeedSource = "TESTHOST (Screenfeed)";

class IsolatedRvx {
public:
    IsolatedRvx() {
        std::filesystem::create_directories(dir_.file("home/.rvx"));
        std::filesystem::create_directories(dir_.file("runtime"));
        std::filesystem::permissions(dir_.file("runtime"), std::filesystem::perms::owner_all);
        std::ofstream(dir_.file("home/.rvx/rvx-config.v1.json")) << R"({"rvx": {"machinename": "TESTHOST"}})";
        setenv("HOME", dir_.file("home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.file("runtime").c_str(), 1);
        setenv("RVX_DISCOVERY", "local", 1);
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    // The same, as "NAME=VALUE" entries for a child process.
    std::vector<std::string> environment() const {
        return {"HOME=" + dir_.file("home"), "XDG_RUNTIME_DIR=" + dir_.file("runtime"), "RVX_DISCOVERY=local",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.file("no-bus")};
    }

private:
    TempDir dir_;
};

inline bool waitFor(const std::function<bool()>& done, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A receiver of Screenfeed's source in this process, pictures as sent (BGRA stays BGRA).
class Receiver {
public:
    Receiver() {
        RVXlib_initialize();
        const RVXlib_recv_create_v3_t settings{{kScreenfeedSource, nullptr}, RVXlib_recv_color_format_best,
                                               RVXlib_recv_bandwidth_highest, true, "screenfeed test"};
        receiver_ = RVXlib_recv_create_v3(&settings);
    }
    ~Receiver() {
        if (receiver_) RVXlib_recv_destroy(receiver_);
        RVXlib_destroy();
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    bool valid() const { return receiver_ != nullptr; }

    // Calls `take` with each video frame until it returns false or the time-out passes (then
    // false); the frame is freed after the call.
    bool eachVideoFrame(const std::function<bool(const RVXlib_video_frame_v2_t&)>& take, int timeout_ms = 30000) {
        bool more = true;
        const bool ended = waitFor([&] {
            RVXlib_video_frame_v2_t video{};
            RVXlib_audio_frame_v2_t audio{};
            const int type = RVXlib_recv_capture_v2(receiver_, &video, &audio, nullptr, 100);
            if (type == RVXlib_frame_type_audio) RVXlib_recv_free_audio_v2(receiver_, &audio);
            if (type != RVXlib_frame_type_video) return false;
            more = take(video);
            RVXlib_recv_free_video_v2(receiver_, &video);
            return !more;
        }, timeout_ms);
        return ended;
    }

    // One capture of up to `timeout_ms`: true when a video frame came and `take` saw it.
    bool takeVideoFrame(const std::function<void(const RVXlib_video_frame_v2_t&)>& take, int timeout_ms) {
        RVXlib_video_frame_v2_t video{};
        RVXlib_audio_frame_v2_t audio{};
        const int type = RVXlib_recv_capture_v2(receiver_, &video, &audio, nullptr, timeout_ms);
        if (type == RVXlib_frame_type_audio) RVXlib_recv_free_audio_v2(receiver_, &audio);
        if (type != RVXlib_frame_type_video) return false;
        take(video);
        RVXlib_recv_free_video_v2(receiver_, &video);
        return true;
    }

    bool eachAudioFrame(const std::function<bool(const RVXlib_audio_frame_v2_t&)>& take, int timeout_ms = 30000) {
        bool more = true;
        return waitFor([&] {
            RVXlib_audio_frame_v2_t audio{};
            const int type = RVXlib_recv_capture_v2(receiver_, nullptr, &audio, nullptr, 100);
            if (type != RVXlib_frame_type_audio) return false;
            more = take(audio);
            RVXlib_recv_free_audio_v2(receiver_, &audio);
            return !more;
        }, timeout_ms);
    }

private:
    RVXlib_recv_instance_t receiver_ = nullptr;
};

}  // namespace screenfeed_test
