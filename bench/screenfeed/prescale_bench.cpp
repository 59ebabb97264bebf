// The 2:1 pre-scale of a 3840x2160 BGRA capture to 1920x1080 UYVY: the vectorised pass beside the
// plain per-pixel loop of the same formulas, CPU time per frame (median of 31), and whether the two
// give the same bytes. The picture is a desktop-like one: flat areas, a ramp and noise, in memory
// allocated as the capture and frame buffers are.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "capture/frame_memory.h"
#include "capture/prescale.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kRuns = 31;

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

template <typename Pass>
double medianCpuMs(Pass&& pass) {
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const double start = threadCpuMs();
        pass();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

screenfeed::FrameMemory desktopPicture() {
    screenfeed::FrameMemory picture = screenfeed::allocateFrameMemory(std::size_t(kWidth) * kHeight * 4);
    std::mt19937 random(5);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &picture[(std::size_t(y) * kWidth + x) * 4];
            if (y < kHeight / 3) {  // a window's flat background
                p[0] = 0xf0, p[1] = 0xe8, p[2] = 0xe0;
            } else if (y < 2 * kHeight / 3) {  // a photograph-like ramp
                p[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
                p[1] = static_cast<std::uint8_t>(y * 255 / kHeight);
                p[2] = static_cast<std::uint8_t>(255 - x * 255 / kWidth);
            } else {  // noise
                p[0] = static_cast<std::uint8_t>(random()), p[1] = static_cast<std::uint8_t>(random()),
                p[2] = static_cast<std::uint8_t>(random());
            }
            p[3] = 0xff;
        }
    return picture;
}

}  // namespace

int main() {
    const screenfeed::FrameMemory source = desktopPicture();
    const std::size_t out_bytes = std::size_t(kWidth / 2) * (kHeight / 2) * 2;
    const screenfeed::FrameMemory vectorised = screenfeed::allocateFrameMemory(out_bytes);
    const screenfeed::FrameMemory per_pixel = screenfeed::allocateFrameMemory(out_bytes);
    const double fast_ms =
        medianCpuMs([&] { screenfeed::prescaleToUYVY(source.get(), kWidth, kHeight, vectorised.get()); });
    const double plain_ms =
        medianCpuMs([&] { screenfeed::prescaleToUYVYPerPixel(source.get(), kWidth, kHeight, per_pixel.get()); });
    const bool same = std::equal(vectorised.get(), vectorised.get() + out_bytes, per_pixel.get());
    std::printf("pre-scale 3840x2160 BGRA -> 1920x1080 UYVY, CPU per frame (median of %d):\n", kRuns);
    std::printf("  per-pixel loop (reference): %.2f ms\n", plain_ms);
    std::printf("  vectorised (%s):          %.2f ms  (%.1fx)\n", __builtin_cpu_supports("avx2") ? "AVX2" : "SSE2",
                fast_ms, plain_ms / fast_ms);
    std::printf("  bytes: %s\n", same ? "identical to the per-pixel formulas" : "DIFFERENT");
    return same ? 0 : 1;
}
