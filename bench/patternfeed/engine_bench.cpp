// The sender engine sending bars to one receiver on this host (rvxprobe recv in another process):
// the CPU the sending process costs at 1080i25, and the frame rate of benchmark mode.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/engine_settings.h"
#include "core/sender_engine.h"
#include "core/still_patterns.h"

extern char** environ;

namespace {

using namespace patternfeed;

// Guards last_frame_rate, which a hook writes and measure prints. The connection count is atomic
// instead, so the wait loop can poll it without the lock.
std::mutex texts_mutex;
std::string last_frame_rate;
std::atomic<int> connections{0};

// User plus system time of all threads in this process since it started; callers subtract two
// readings. The receiver is a process of its own and is not counted.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The source name must match the machine name that runEngineBenchmark writes to the configuration.
// Standard output goes to /dev/null to keep the receiver's text out of the table. Gives -1 when
// the spawn fails, which stopReceiver accepts.
pid_t startReceiver(const std::string& rvxprobe, int seconds) {
    const std::string seconds_text = std::to_string(seconds);
    const char* argv[] = {rvxprobe.c_str(), "recv", "BENCHHOST (Patternfeed)", "--seconds", seconds_text.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, rvxprobe.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stopReceiver(pid_t pid) {
    // kill with 0 or -1 would signal a whole group of processes instead of one, so a failed spawn
    // must stop here.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Sends the bars at a frame-rate code to one receiver and measures for `seconds` once connected.
void measure(const char* label, const std::string& rvxprobe, const std::vector<std::uint8_t>& bars, int code, int format) {
    engineSettings().frame_rate_code = code;
    engineSettings().frame_format = format;
    submitFrame(bars.data(), 1920, 1080, PixelFormat::UYVY, code, format);
    // The 30 seconds outlast the longest path through here: 15 waiting for a connection, 1
    // settling and 5 measured make 21.
    const pid_t receiver = startReceiver(rvxprobe, 30);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (connections == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (connections == 0) {
        std::printf("  %-28s the receiver did not connect\n", label);
    } else {
        // Keeps the cost of connecting out of the measured span.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpu_before = processCpuSeconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double cpu = processCpuSeconds() - cpu_before;
        // The span is measured because a sleep may overrun. 0.6 CPU seconds over 5.0 give 12.0%;
        // several busy threads can exceed 100%.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        std::lock_guard lock(texts_mutex);
        std::printf("  %-28s %5.1f%% of one core, last reading%s\n", label, 100.0 * cpu / wall, last_frame_rate.c_str());
    }
    stopReceiver(receiver);
    stopSenderThreads();
    // Reset after the sender threads have stopped, so the next call waits for its own receiver
    // instead of passing on the old count.
    connections = 0;
}

}  // namespace

void runEngineBenchmark(const std::string& bin_dir) {
    const std::string rvxprobe = bin_dir + "/rvxprobe";
    if (!std::filesystem::exists(rvxprobe)) {
        std::printf("Sender engine: %s not built, skipped\n", rvxprobe.c_str());
        return;
    }
    // A configuration and runtime folder of our own, so the benchmark meets no other source.
    const auto root = std::filesystem::temp_directory_path() / ("patternfeed-bench-" + std::to_string(getpid()));
    // The folders, the configuration file and the environment are all set up before the first call
    // into the engine.
    std::filesystem::create_directories(root / "home" / ".rvx");
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // engine starts.
    std::ofstream(root / "home" / ".rvx" / "rvx-config.v1.json") << R"({"rvx": {"machinename": "BENCHHOST"}})";
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("RVX_DISCOVERY", "local", 1);

    EngineHooks hooks;
    // The text is copied under the lock, since measure may be printing the previous one.
    hooks.frame_rate_text = [](const std::string& text) {
        std::lock_guard lock(texts_mutex);
        last_frame_rate = text;
    };
    // atoi reads the leading number and gives 0 for text without one, which counts as not
    // connected.
    hooks.connections_text = [](const std::string& text) { connections = std::atoi(text.c_str()); };
    setEngineHooks(hooks);

    const auto bars = loadStillResource(kStillResources[kStillBars]);
    if (!bars) {
        std::printf("Sender engine: the bars resource is missing, skipped\n");
        return;
    }
    std::printf("Sender engine, bars to one rvxprobe receiver on this host, 5 s (CPU of the sending process)\n");
    // Refers into bars, which lives until the function returns. measure submits it as 1920x1080
    // UYVY, so it has to hold 1920 * 1080 * 2 = 4147200 bytes.
    const std::vector<std::uint8_t>& pixels = bars->pixels;
    measure("1080i25", rvxprobe, pixels, 2, kInterlaced);
    measure("Benchmark (unclocked)", rvxprobe, pixels, kBenchmarkRateCode, kProgressive);
    // Comes last because each measure call has by then stopped its receiver and the sender
    // threads.
    std::filesystem::remove_all(root);
}
