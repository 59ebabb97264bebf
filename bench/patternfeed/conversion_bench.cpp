// RGBA to UYVY at 1920x1080: our conversion against libswscale's RGBA to UYVY422 in the same run,
// and a check that ours gives exactly the bytes of the per-pixel formulas.
extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <random>
#include <vector>

#include "bench_timer.h"
#include "core/cpu_cores.h"
#include "core/rgba_to_yuv.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRuns = 51;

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
    std::mt19937 random(7);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto& byte : rgba) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> ours(static_cast<std::size_t>(kWidth) * kHeight * 2);
    std::vector<std::uint8_t> theirs(ours.size());

    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, AV_PIX_FMT_UYVY422,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context) {
        std::printf("libswscale cannot convert RGBA to UYVY422 here\n");
        return;
    }
    const std::uint8_t* source[] = {rgba.data()};
    const int source_stride[] = {kWidth * 4};
    std::uint8_t* target[] = {theirs.data()};
    const int target_stride[] = {kWidth * 2};
    const double swscale_ms = patternfeed_bench::medianMs(kRuns, [&] {
        sws_scale(context, source, source_stride, 0, kHeight, target, target_stride);
    });
    sws_freeContext(context);

    std::printf("RGBA to UYVY, %dx%d, median of %d runs\n", kWidth, kHeight, kRuns);
    std::printf("  libswscale RGBA -> UYVY422 (one thread)   %7.2f ms\n", swscale_ms);
    const int cores = patternfeed::usableCores();
    for (int threads : {1, 2, 0}) {
        const double ms = patternfeed_bench::medianMs(kRuns, [&] { patternfeed::rgbaToUyvy(rgba.data(), kWidth, kHeight, ours.data(), threads); });
        char label[48];
        if (threads == 0)
            std::snprintf(label, sizeof label, "default threads (%d)", std::min(8, cores));
        else
            std::snprintf(label, sizeof label, "%d thread%s", threads, threads == 1 ? "" : "s");
        std::printf("  ours, %-34s %7.2f ms   %5.1fx libswscale\n", label, ms, swscale_ms / ms);
    }
    std::printf("  ours equals the per-pixel formulas: %s\n", matchesFormulas(rgba, ours) ? "yes, byte for byte" : "NO");
}
