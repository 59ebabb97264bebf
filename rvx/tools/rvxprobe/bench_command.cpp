// rvxprobe bench: one sender and K receivers in this process over loopback TCP; prints frame
// rate, throughput, send-to-capture latency, drops and CPU use as one JSON line.
#include "arguments.h"
#include "commands.h"
#include "json_line.h"
#include "signals/test_picture.h"

#include "RVXlib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rvxprobe {
namespace {

constexpr int kMovingFrames = 16;
// Each receiver compares one frame in this many; the comparison runs on its own thread and counts
// toward the CPU time reported.
constexpr int kPsnrEvery = 10;

// Wall clock in units of 100 ns, so 1.5 s is 15,000,000. It is subtracted from frame timestamps,
// so clock and unit have to match theirs.
int64_t wallClock100ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

// User plus system time of the whole process, so sender and receivers are counted together and the
// percentage can exceed 100 on several cores.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One per receiver, written only by that receiver's thread and read by runBench after the join, so
// it needs no lock.
struct ReceiverTally {
    int64_t frames = 0;
    std::vector<double> latencies_ms;
    double psnr_min = 99.0;
};

// Sorts its own copy and picks an element without interpolating: for 200 values, p = 0.99 gives
// index 198. The min keeps p = 1 inside the list, and an empty list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

// Draws all pictures up front, connects the receivers, then sends from this thread while one
// thread per receiver captures and fills its tally. After the sending time it lets the last frames
// arrive, joins the threads, and merges the tallies into one JSON line. Drawing and connecting
// stay outside the measured time.
int runBench(int argc, char** argv) {
    Arguments args;
    std::string error;
    const std::vector<OptionSpec> options = {{"--size", true},    {"--fourcc", true},    {"--codec", true},
                                             {"--seconds", true}, {"--receivers", true}, {"--rate", true},
                                             {"--pattern", true}};
    if (!args.parse(argc, argv, 2, options, 0, error)) {
        complain("%s", error.c_str());
        return 2;
    }
    const auto size = parseSize(args.value("--size", "1920x1080"));
    const auto fourcc = parseFourcc(args.value("--fourcc", "UYVY"));
    const auto seconds = parseNumber(args.value("--seconds", "5"));
    const auto receivers = parseNumber(args.value("--receivers", "1"));
    const std::string codec = args.value("--codec", "raw");
    const std::string pattern = args.value("--pattern", "bars");
    const auto rate = parseRate(args.value("--rate", "60/1"));
    // The optionals are tested before they are dereferenced, so the order of these conditions
    // matters. Grain and noise are drawn without a pixel format argument, so they are accepted for
    // UYVY only.
    if (!size || !fourcc || !seconds || *seconds <= 0 || !receivers || *receivers < 1 || *receivers > 64 || !rate ||
        (codec != "raw" && codec != "compressed") ||
        (pattern != "bars" && pattern != "moving" && pattern != "grain" && pattern != "noise") ||
        ((pattern == "grain" || pattern == "noise") && *fourcc != RVXlib_FourCC_type_UYVY) ||
        size->first % 2 != 0 || size->first > 8192 || size->second > 4320) {
        complain("bad option value; see rvxprobe --help");
        return 2;
    }
    // Set before the library is initialized and before this function starts a thread, since setenv
    // must not race with getenv elsewhere in the process.
    setenv("RVX_CODEC", codec.c_str(), 1);
    const int width = size->first, height = size->second;
    // What counts is that the option is given, not its value: without --rate the frames still say
    // 60/1, but the sender is created with false here.
    const bool clocked = args.has("--rate");

    // The pictures to send: one for bars, a short loop for the moving ones.
    std::vector<std::vector<uint8_t>> pictures(pattern == "bars" ? 1 : kMovingFrames);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto frame = static_cast<int64_t>(i);
        if (pattern == "grain") {
            rvx::tools::drawGrainPicture(width, height, frame, pictures[i]);
        } else if (pattern == "noise") {
            rvx::tools::drawNoisePicture(width, height, frame, pictures[i]);
        } else {
            rvx::tools::drawTestPicture(*fourcc, width, height, pattern == "bars" ? -1 : frame, pictures[i]);
        }
    }

    if (!RVXlib_initialize()) {
        complain("this CPU cannot run RVX");
        return 1;
    }
    // The process id keeps the names of benches running side by side on one machine apart.
    const std::string name = "bench " + std::to_string(getpid());
    const RVXlib_send_create_t create{name.c_str(), nullptr, clocked, false};
    RVXlib_send_instance_t sender = RVXlib_send_create(&create);
    if (!sender) {
        complain("cannot create the sender");
        return 1;
    }
    const RVXlib_source_t* source = RVXlib_send_get_source_name(sender);
    // A fraction is cut off here: 2.5 receivers become 2.
    const int count = static_cast<int>(*receivers);
    std::vector<RVXlib_recv_instance_t> receiver_list;
    for (int i = 0; i < count; ++i) {
        const RVXlib_recv_create_v3_t settings{*source, RVXlib_recv_color_format_best, RVXlib_recv_bandwidth_highest,
                                               true, "bench"};
        receiver_list.push_back(RVXlib_recv_create_v3(&settings));
    }
    const auto connect_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sending waits for every receiver, because a frame sent before one had connected would be
    // counted as dropped for it.
    while (RVXlib_send_get_no_connections(sender, 100) < count) {
        if (std::chrono::steady_clock::now() > connect_deadline) {
            complain("the receivers did not connect");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::atomic<bool> receiving{true};
    // Sized before the threads start and never resized, so the reference each thread takes to its
    // entry stays valid.
    std::vector<ReceiverTally> tallies(count);
    std::vector<std::thread> threads;
    for (int k = 0; k < count; ++k) {
        // k is captured by copy because the loop changes it; the rest is captured by reference, so
        // the threads must be joined before these locals go away.
        threads.emplace_back([&, k] {
            auto& t = tallies[k];
            while (receiving) {
                RVXlib_video_frame_v2_t video{};
                // The 100 ms limit lets the loop look at the receiving flag again when no video
                // comes.
                if (RVXlib_recv_capture_v2(receiver_list[k], &video, nullptr, nullptr, 100) != RVXlib_frame_type_video) {
                    continue;
                }
                // Taken before the picture comparison so that its cost is not in this frame's
                // latency. 25,000 units of 100 ns divided by 1e4 are 2.5 ms.
                t.latencies_ms.push_back(static_cast<double>(wallClock100ns() - video.timestamp) / 1e4);
                if (codec == "compressed" && t.frames % kPsnrEvery == 0 && video.xres == width &&
                    video.FourCC == *fourcc) {
                    int index = 0;
                    // The index travels with the frame because the receiver's own count no longer
                    // matches the sender's once a frame is dropped. Without a readable tag,
                    // picture 0 is the reference.
                    if (video.p_metadata) std::sscanf(video.p_metadata, "<bench frame=\"%d\"", &index);
                    const auto& reference = pictures[static_cast<std::size_t>(index) % pictures.size()];
                    t.psnr_min = std::min(t.psnr_min, rvx::tools::lumaPsnr(*fourcc, width, height, reference.data(),
                                                                           video.p_data));
                }
                ++t.frames;
                // Freed only after the comparison, which still reads the frame's data and
                // metadata.
                RVXlib_recv_free_video_v2(receiver_list[k], &video);
            }
        });
    }

    const double cpu_start = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(*seconds);
    int64_t sent = 0;
    // Bytes per row: at width 1920, BGRA takes 7680 and the other two formats 3840, which for P216
    // is one row of 16-bit luma.
    const int line = width * (*fourcc == RVXlib_FourCC_type_BGRA ? 4 : 2);
    while (std::chrono::steady_clock::now() < end) {
        const std::size_t index = static_cast<std::size_t>(sent) % pictures.size();
        const std::string tag = "<bench frame=\"" + std::to_string(index) + "\"/>";
        RVXlib_video_frame_v2_t video{};
        video.xres = width;
        video.yres = height;
        video.FourCC = *fourcc;
        video.frame_rate_N = rate->first;
        video.frame_rate_D = rate->second;
        video.frame_format_type = RVXlib_frame_format_type_progressive;
        video.timecode = RVXlib_send_timecode_synthesize;
        video.p_data = pictures[index].data();
        video.line_stride_in_bytes = line;
        video.p_metadata = tag.c_str();
        RVXlib_send_send_video_v2(sender, &video);
        ++sent;
    }
    // Measured before the pause below, so the wait for frames still on their way does not lower
    // the rates.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    receiving = false;
    for (auto& t : threads) t.join();
    const double cpu = cpuSeconds() - cpu_start;

    int64_t received = 0, dropped = 0, bytes = 0;
    std::vector<double> latencies;
    double psnr = 99.0;
    for (int k = 0; k < count; ++k) {
        int64_t frames = 0, queue_drops = 0, video_bytes = 0;
        RVXlib_recv_get_performance(receiver_list[k], &frames, &queue_drops, &video_bytes);
        received += tallies[k].frames;
        // Every frame a receiver did not count is a drop, summed over receivers: with 300 sent and
        // 298 and 300 received, this gives 2.
        dropped += sent - tallies[k].frames;
        bytes += video_bytes;
        latencies.insert(latencies.end(), tallies[k].latencies_ms.begin(), tallies[k].latencies_ms.end());
        psnr = std::min(psnr, tallies[k].psnr_min);
        RVXlib_recv_destroy(receiver_list[k]);
    }
    RVXlib_send_destroy(sender);
    RVXlib_destroy();

    JsonLine out;
    // The average per receiver: 600 frames received by 2 receivers in 5 s are 60 fps. The gbit
    // figure is the sum over all of them.
    out.number("fps", static_cast<double>(received) / count / elapsed)
        .number("gbit_per_s", static_cast<double>(bytes) * 8 / elapsed / 1e9)
        .number("mbit_per_s_per_receiver", static_cast<double>(bytes) * 8 / elapsed / 1e6 / count)
        .number("latency_ms_p50", percentile(latencies, 0.50))
        .number("latency_ms_p99", percentile(latencies, 0.99))
        .integer("dropped", dropped)
        .number("cpu_percent", 100.0 * cpu / elapsed)
        .number("cpu_ms_per_frame", sent > 0 ? 1e3 * cpu / static_cast<double>(sent) : 0.0)
        .integer("sent", sent)
        .integer("receivers", count)
        .text("codec", codec)
        .text("pattern", pattern);
    // The worst compared frame of any receiver; it stays at the starting 99 if none was compared.
    if (codec == "compressed") out.number("luma_psnr_db", psnr);
    std::printf("%s\n", out.str().c_str());
    return 0;
}

}  // namespace rvxprobe
