// The picture conversion Feedviewer runs for every frame it shows: a 1920 x 1080 picture in each
// cached layout turned into the view's ARGB pixels at the default window's size (960 x 540), at 1280 x 720
// and at full size, median of 60 runs. Prints figures; never fails on a timing.
#include "core/display_cache.h"
#include "core/picture_converter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using namespace feedviewer;

constexpr int kSourceWidth = 1920;
constexpr int kSourceHeight = 1080;
constexpr int kRuns = 60;

// Smooth ramps in every sample, so that no row is the same as the next.
std::vector<std::uint8_t> testPicture(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(16 + (i * 7 + i / 3840) % 220);
    return data;
}

double medianMs(PictureConverter& converter, const CachedPicture& picture, int width, int height,
                std::vector<std::uint32_t>& out) {
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        converter.convert(picture, out.data(), width, height, width * 4);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const std::vector<std::uint8_t> data = testPicture(static_cast<std::size_t>(kSourceWidth) * kSourceHeight * 4);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(kSourceWidth) * kSourceHeight);
    const struct {
        const char* name;
        int layout;
    } layouts[] = {{"UYVY", kLayoutUYVY}, {"BGRA", kLayoutBGRA}, {"P216", kLayoutP216}};
    const struct {
        int width, height;
    } sizes[] = {{960, 540}, {1280, 720}, {1920, 1080}};
    PictureConverter converter;
    for (const auto& layout : layouts) {
        for (const auto& size : sizes) {
            const double ms = medianMs(converter, {data.data(), kSourceWidth, kSourceHeight, layout.layout}, size.width,
                                       size.height, out);
            std::printf("%s %dx%d to %dx%d: %.2f ms a frame, %.1f%% of one core at 60 frames a second\n", layout.name,
                        kSourceWidth, kSourceHeight, size.width, size.height, ms, ms * 60.0 / 10.0);
        }
    }
    return 0;
}
