// RGBA to UYVY at 1920x1080: our conversion against libswscale's RGBA to UYVY422 in the same run,
// and a check that ours gives exactly the bytes of the per-pixel formulas.
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <random>
#include <vector>

#include "bench_timer.h"
#include "core/cpu_cores.h"
#include "core/rgba_to_yuv.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRuns = 51;

// Walks the output four bytes at a time, each group covering two RGBA pixels: pair 1 checks UYVY
// bytes 4 to 7 against RGBA bytes 8 to 15. Both chroma bytes come from the left pixel alone; the
// right one gives only its luma. The RGBA buffer must be twice as long as the UYVY one.
bool matchesFormulas(const std::vector<std::uint8_t>& rgba, const std::vector<std::uint8_t>& uyvy) {
    for (std::size_t pair = 0; pair < uyvy.size() / 4; ++pair) {
        const std::uint8_t* l = &rgba[pair * 8];
        const std::uint8_t* r = l + 4;
        const std::uint8_t* out = &uyvy[pair * 4];
        if (out[0] != patternfeed::uyvyCb(l[0], l[1], l[2]) || out[1] != patternfeed::uyvyLuma(l[0], l[1], l[2]) ||
            out[2] != patternfeed::uyvyCr(l[0], l[1], l[2]) || out[3] != patternfeed::uyvyLuma(r[0], r[1], r[2]))
            return false;
    }
    return true;
}

}  // namespace

void runConversionBenchmark() {
    // The fixed seed gives the same noise picture in every execution, so figures from different
    // builds compare on equal input.
    std::mt19937 random(7);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto& byte : rgba) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> ours(static_cast<std::size_t>(kWidth) * kHeight * 2);
    std::vector<std::uint8_t> theirs(ours.size());

    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, AV_PIX_FMT_UYVY422,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Without the baseline there is nothing to compare with, so this ends before any timing and
    // before the byte check.
    if (!context) {
        std::printf("libswscale cannot convert RGBA to UYVY422 here\n");
        return;
    }
    const std::uint8_t* source[] = {rgba.data()};
    const int source_stride[] = {kWidth * 4};
    std::uint8_t* target[] = {theirs.data()};
    const int target_stride[] = {kWidth * 2};
    // Used only in the label; the default run itself passes 0 as its thread count.
    const int cores = std::min(8, patternfeed::usableCores());

    // The runs take turns, so a change in the machine's load touches all of them alike.
    struct Contender {
        std::string label;
        std::function<void()> run;
        std::vector<double> times;
    };
    // libswscale has to stay first, because the report takes entry 0 as the baseline. Our three
    // entries share one output buffer.
    std::vector<Contender> contenders;
    contenders.push_back({"libswscale RGBA -> UYVY422 (one thread)",
                          [&] { sws_scale(context, source, source_stride, 0, kHeight, target, target_stride); }, {}});
    for (int threads : {1, 2, 0}) {
        std::string label = threads == 0 ? "ours, default threads (" + std::to_string(cores) + ")"
                                         : "ours, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
        // The thread count is captured by value because the loop variable is gone by the time the
        // job runs.
        contenders.push_back({label, [&, threads] { patternfeed::rgbaToUyvy(rgba.data(), kWidth, kHeight, ours.data(), threads); }, {}});
    }
    for (int run = 0; run < kRuns; ++run)
        for (auto& contender : contenders) contender.times.push_back(patternfeed_bench::elapsedMs(contender.run));
    // The first contender's job holds the context by reference, so it is freed only after the last
    // run.
    sws_freeContext(context);

    std::printf("RGBA to UYVY, %dx%d, median of %d interleaved runs\n", kWidth, kHeight, kRuns);
    // Takes a copy, so sorting leaves the recorded times in run order. With 51 runs it picks index
    // 25, with 25 times on either side.
    auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double swscale_ms = median(contenders[0].times);
    std::printf("  %-40s %7.2f ms\n", contenders[0].label.c_str(), swscale_ms);
    for (std::size_t i = 1; i < contenders.size(); ++i) {
        const double ms = median(contenders[i].times);
        // A baseline of 6 ms against 2 ms of ours prints as 3.0x; below 1.0x ours is the slower.
        std::printf("  %-40s %7.2f ms   %5.1fx libswscale\n", contenders[i].label.c_str(), ms, swscale_ms / ms);
    }
    std::printf("  ours equals the per-pixel formulas: %s\n", matchesFormulas(rgba, ours) ? "yes, byte for byte" : "NO");
}
