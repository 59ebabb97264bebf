// Engine tests run with their own HOME and runtime folder, so that parallel tests never see each
// other's sources; a receiver in the same process takes what the engine sends over loopback.
#pragma once

#include <RVXlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/engine_settings.h"
#include "core/pattern_actions.h"
#include "core/sender_engine.h"
#include "core/still_patterns.h"
#include "test_support.h"

namespace patternfeed_test {

using namespace patternfeed;

// Standard output goes to a file while it lives, so that a test can read what the engine prints.
class CapturedStdout {
public:
    // Flushes first, so that text already buffered still goes to the old output, and duplicates
    // the descriptor before freopen closes it; without the duplicate the destructor could not
    // bring the old output back.
    explicit CapturedStdout(std::string path) : path_(std::move(path)) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        captured_ = std::freopen(path_.c_str(), "w", stdout) != nullptr;
    }
    // The flush must come before dup2, or the last captured text would end up in the restored
    // output.
    ~CapturedStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    bool capturing() const { return captured_; }
    std::string text() const {
        // Output to a file is held in the stream's buffer, so without the flush the file could
        // lack the latest lines.
        std::fflush(stdout);
        const auto written = readFile(path_);
        return {written.begin(), written.end()};
    }

private:
    std::string path_;
    int saved_ = -1;
    bool captured_ = false;
};

// Plays the parts around the engine: the main thread's queue, the hooks that take its texts, and a
// receiver. SetUp starts neither sender nor receiver; a test submits a picture or starts a
// pattern, calls connect, captures frames, and calls runQueued wherever the program's main loop
// would run posted work.
class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        // The environment and the folders are prepared before a test can start the engine or
        // initialize the library, so that both find this test's own folders.
        setenv("HOME", dir_.file("home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.file("runtime").c_str(), 1);
        setenv("RVX_DISCOVERY", "local", 1);
        std::filesystem::create_directories(dir_.file("home/.rvx"));
        std::filesystem::create_directories(dir_.file("runtime"));
        // The XDG rules require a runtime folder that its owner alone can access.
        std::filesystem::permissions(dir_.file("runtime"), std::filesystem::perms::owner_all);
        // The temporary stream closes at the end of the statement, so the file is complete from
        // here on. Its machine name is the first part of the source name that connect looks for.
        std::ofstream(dir_.file("home/.rvx/rvx-config.v1.json")) << R"({"rvx": {"machinename": "TESTHOST"}})";
        hooks_.frame_rate_text = [this](const std::string& text) { note(frame_rate_texts_, text); };
        hooks_.connections_text = [this](const std::string& text) { note(connection_texts_, text); };
        attachPatternHooks(hooks_);
        setEngineHooks(hooks_);
        PatternHost host;
        // Stores the task instead of running it, so a test can check the state between an action
        // and its reload.
        host.post_to_main = [this](std::function<void()> task) {
            std::lock_guard lock(queue_mutex_);
            queued_.push_back(std::move(task));
        };
        host.uncheck_cycle = [this] { cycle_unchecked_ = true; };
        host.select_image_size = [this](int code) { selected_size_ = code; };
        host.select_progressive = [this] { progressive_selected_ = true; };
        setPatternHost(host);
        const auto bars = loadStillResource(kStillResources[kStillBars]);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its picture.
        ASSERT_TRUE(bars);
        bars_ = bars->pixels;
    }

    void TearDown() override {
        // Null when a test never connected, or destroyed the receiver itself and cleared the
        // pointer.
        if (receiver_) RVXlib_recv_destroy(receiver_);
        stopSenderThreads();
    }

    // Runs what was queued for the main thread; false when nothing came within the time-out.
    bool runQueued(int timeout_ms = 30000) {
        std::deque<std::function<void()>> tasks;
        const bool any = waitFor([&] {
            std::lock_guard lock(queue_mutex_);
            // Takes the whole queue under the lock and runs it after the lock is released. A task
            // can therefore post another one without a deadlock; that one waits for the next call.
            tasks.swap(queued_);
            return !tasks.empty();
        }, timeout_ms);
        for (auto& task : tasks) task();
        return any;
    }

    void note(std::vector<std::string>& texts, const std::string& text) {
        std::lock_guard lock(texts_mutex_);
        texts.push_back(text);
    }

    // Takes the list by reference and copies it under the lock, so the caller can read the copy
    // while hooks go on adding texts.
    std::vector<std::string> texts(const std::vector<std::string>& which) {
        std::lock_guard lock(texts_mutex_);
        return which;
    }

    void submitBars(int code = 2, int format = kInterlaced) {
        // A failed assertion in a helper returns from the helper only; the test that called it
        // continues.
        ASSERT_EQ(submitFrame(bars_.data(), 1920, 1080, PixelFormat::UYVY, code, format), 0);
    }

    void connect(const std::string& source = "TESTHOST (Patternfeed)") {
        RVXlib_initialize();
        const RVXlib_recv_create_v3_t settings{{source.c_str(), nullptr}, RVXlib_recv_color_format_best,
                                               RVXlib_recv_bandwidth_highest, true, "engine test"};
        receiver_ = RVXlib_recv_create_v3(&settings);
        ASSERT_NE(receiver_, nullptr);
    }

    // The condition is tried before the deadline is looked at, so it runs at least once, and a
    // slow condition can overrun the time-out by its own length.
    static bool waitFor(const std::function<bool()>& done, int timeout_ms = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Captures until a video frame passes `accept` (the caller frees it); false on time-out.
    bool captureVideo(RVXlib_video_frame_v2_t& frame, const std::function<bool(const RVXlib_video_frame_v2_t&)>& accept = {}) {
        return waitFor([&] {
            RVXlib_video_frame_v2_t video{};
            RVXlib_audio_frame_v2_t audio{};
            RVXlib_metadata_frame_t metadata{};
            const int type = RVXlib_recv_capture_v2(receiver_, &video, &audio, &metadata, 100);
            // Frames that the caller did not ask for are still held by the library, so they are
            // released here before the next attempt.
            if (type == RVXlib_frame_type_audio) RVXlib_recv_free_audio_v2(receiver_, &audio);
            if (type == RVXlib_frame_type_metadata) RVXlib_recv_free_metadata(receiver_, &metadata);
            if (type != RVXlib_frame_type_video) return false;
            if (!accept || accept(video)) {
                // Copies the structure, not the picture: the data pointer now belongs to the
                // caller, who must free the frame once.
                frame = video;
                return true;
            }
            RVXlib_recv_free_video_v2(receiver_, &video);
            return false;
        });
    }

    // Asks for audio alone, so there is nothing else to release. Without a condition the first
    // buffer is taken, and as with video the caller frees it.
    bool captureAudio(RVXlib_audio_frame_v2_t& frame, const std::function<bool(const RVXlib_audio_frame_v2_t&)>& accept = {}) {
        return waitFor([&] {
            RVXlib_audio_frame_v2_t audio{};
            const int type = RVXlib_recv_capture_v2(receiver_, nullptr, &audio, nullptr, 100);
            if (type != RVXlib_frame_type_audio) return false;
            if (!accept || accept(audio)) {
                frame = audio;
                return true;
            }
            RVXlib_recv_free_audio_v2(receiver_, &audio);
            return false;
        });
    }

    EngineHooks hooks_;
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queued_;
    bool cycle_unchecked_ = false;
    int selected_size_ = -1;
    bool progressive_selected_ = false;
    patternfeed_test::TempDir dir_;
    std::vector<std::uint8_t> bars_;
    RVXlib_recv_instance_t receiver_ = nullptr;
    std::mutex texts_mutex_;
    std::vector<std::string> frame_rate_texts_, connection_texts_;
};

}  // namespace patternfeed_test
