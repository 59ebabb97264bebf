/*
 * Paints animations as UYVY frames laid end to end in one buffer, with the frames shared out over
 * threads. A table ties each kind to its painter, the pictures it needs and its random draws per
 * frame. buildAnimationFrames loads those sources first, then calls the painter once per frame
 * index. Painters read only the index and the shared sources, so frames can be painted in any
 * order; the caller's noise generator is moved on after the last one.
 */
#include "core/animations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/cpu_cores.h"
#include "core/png_import.h"
#include "core/resources.h"

namespace patternfeed {
namespace {

constexpr int kLineBytes = kPatternWidth * 2;
constexpr int kPairsPerLine = kPatternWidth / 2;

// Fills lines [first_line, end_line) x pixels [first_pixel, end_pixel) with one pixel pair;
// the pixel range is on pair boundaries and everything is cut at the picture's edges.
void fillPairs(std::uint8_t* frame, int first_line, int end_line, int first_pixel, int end_pixel, const UyvyPair& pair) {
    first_line = std::max(first_line, 0);
    end_line = std::min(end_line, kPatternHeight);
    first_pixel = std::max(first_pixel, 0);
    end_pixel = std::min(end_pixel, kPatternWidth);
    for (int y = first_line; y < end_line; ++y) {
        std::uint8_t* line = frame + static_cast<std::size_t>(y) * kLineBytes;
        for (int x = first_pixel; x < end_pixel; x += 2) std::memcpy(line + x * 2, pair.data(), 4);
    }
}

void fillPicture(std::uint8_t* frame, const UyvyPair& pair) { fillPairs(frame, 0, kPatternHeight, 0, kPatternWidth, pair); }

void drawBar(std::uint8_t* frame, int a, int first_line, int end_line) {
    const int x = barPixel(a);
    fillPairs(frame, first_line, end_line, x, x + 24, kWhitePair);
}

void paintResourceFrame(const AnimationSources&, int a, std::uint8_t* frame) {
    char name[32];
    std::snprintf(name, sizeof name, "animation/%03d", a + 1);
    loadPngAsPatternUyvy(resourcePath(name, "png"), frame);
}

void paintBouncingBand(const AnimationSources&, int a, std::uint8_t* frame) {
    fillPicture(frame, kBackgroundPair);
    const int y = bandLine(a);
    fillPairs(frame, y, y + 36, 0, kPatternWidth, kWhitePair);
}

void paintRedFlash(const AnimationSources&, int a, std::uint8_t* frame) {
    fillPicture(frame, a % 2 == 0 ? kDarkRedPair : kBackgroundPair);
}

void paintMovingBar(const AnimationSources&, int a, std::uint8_t* frame) {
    fillPicture(frame, kBackgroundPair);
    drawBar(frame, a, 0, kPatternHeight);
}

void paintStillCarousel(const AnimationSources& sources, int a, std::uint8_t* frame) {
    // The 6 has to match the number of picture names that animationKinds lists for this kind.
    const auto& still = sources.pictures[static_cast<std::size_t>(a % 6)];
    if (!still.empty()) std::memcpy(frame, still.data(), kPatternUyvyBytes);
    drawBar(frame, a, 900, 1080);
}

void paintGradient(const AnimationSources&, int a, std::uint8_t* frame) {
    for (int y = 0; y < kPatternHeight; ++y) {
        std::uint8_t* out = frame + static_cast<std::size_t>(y) * kLineBytes;
        const int u = (6 * a + 128 + y) % 256;
        for (int k = 0; k < kPairsPerLine; ++k, out += 4) {
            out[0] = static_cast<std::uint8_t>(u);
            out[1] = static_cast<std::uint8_t>(3 * a + y + 2 * k);
            out[2] = static_cast<std::uint8_t>(10 * a + 65 + 2 * k);
            out[3] = static_cast<std::uint8_t>(3 * a + y + 2 * k + 1);
        }
    }
    drawBar(frame, a, 0, kPatternHeight);
    const int y = bandLine(a);
    fillPairs(frame, y, y + 18, 0, kPatternWidth, kWhitePair);
}

void paintSyncFlash(const AnimationSources&, int a, std::uint8_t* frame) {
    fillPicture(frame, isSyncMarkFrame(kSyncFlashKind, a) ? kWhitePair : kBackgroundPair);
}

void paintSyncBar(const AnimationSources& sources, int a, std::uint8_t* frame) {
    const auto& background = sources.pictures[0];
    if (!background.empty()) std::memcpy(frame, background.data(), kPatternUyvyBytes);
    // The bar's right end moves 64 pixels a frame: 64 at frame 0, 1920 at frame 29, and 64 again
    // at frame 30.
    fillPairs(frame, 640, 820, 0, 64 * (a % 30 + 1), kWhitePair);
    if (!isSyncMarkFrame(kSyncBarKind, a)) return;
    // The mark straddles the centre: pixels 959 and 960, the white bytes from byte 1918.
    for (int y = 0; y < kPatternHeight; ++y) {
        if ((y >= 20 && y < 600) || (y >= 860 && y < 1060))
            std::memcpy(frame + static_cast<std::size_t>(y) * kLineBytes + 1918, kWhitePair.data(), 4);
    }
}

// These counts must equal the next() calls in the painters below, one per byte for colour and one
// per pixel for mono, because noiseForFrame skips by them.
constexpr std::uint64_t kColourNoiseDraws = kPatternUyvyBytes;
constexpr std::uint64_t kMonoNoiseDraws = kPatternUyvyBytes / 2;

// Copies the generator and skips the draws of all earlier frames, so a frame gets the same noise
// whichever thread paints it and whenever.
NoiseGenerator noiseForFrame(const AnimationSources& sources, int a, std::uint64_t draws_per_frame) {
    NoiseGenerator noise = sources.noise;
    noise.discard(static_cast<std::uint64_t>(a) * draws_per_frame);
    return noise;
}

void paintColourNoise(const AnimationSources& sources, int a, std::uint8_t* frame) {
    NoiseGenerator noise = noiseForFrame(sources, a, kColourNoiseDraws);
    for (std::size_t i = 0; i < kPatternUyvyBytes; ++i) frame[i] = static_cast<std::uint8_t>(noise.next() % 255);
}

void paintMonoNoise(const AnimationSources& sources, int a, std::uint8_t* frame) {
    NoiseGenerator noise = noiseForFrame(sources, a, kMonoNoiseDraws);
    for (std::size_t i = 0; i < kPatternUyvyBytes; i += 2) {
        frame[i] = 128;
        // Luma runs from 17 to 17 + 217 = 234, while the chroma bytes stay at the neutral 128.
        frame[i + 1] = static_cast<std::uint8_t>(17 + noise.next() % 218);
    }
}

std::vector<std::uint8_t> loadPatternPicture(std::string_view name) {
    std::vector<std::uint8_t> picture(kPatternUyvyBytes);
    if (!loadPngAsPatternUyvy(resourcePath(name, "png"), picture.data())) picture.clear();
    return picture;
}

// Deals out indices in strides, the calling thread taking the first share: for 10 jobs on 4
// threads it runs 0, 4 and 8, and the first worker 1, 5 and 9. Jobs overlap in time, so each may
// write only its own data. threads must be at least 1, or the stride never advances.
void runOnThreads(int count, int threads, const auto& job) {
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = t; i < count; i += threads) job(i);
        });
    for (int i = 0; i < count; i += threads) job(i);
    for (auto& worker : workers) worker.join();
}

int threadsFor(int threads) { return threads > 0 ? threads : usableCores(); }

}  // namespace

// A triangle wave over 60 frames: 0 at frame 0, 1080 at frame 30, 1044 at frame 31, and 0 again at
// frame 60.
int bandLine(int a) {
    const int b = 36 * a % 2160;
    return b <= 1080 ? b : 2160 - b;
}

// Runs from 30 to 1830 at frame 75, then back through 1806 at frame 76 to 30 at frame 150. The
// result is always even, as fillPairs needs.
int barPixel(int a) { return 30 + (a < 76 ? 24 * a : 3600 - 24 * a); }

// Kinds are numbered from 1 in this order, so moving an entry renumbers it; the lookups below
// throw for a number outside the table.
const std::array<AnimationKind, kAnimationKindCount>& animationKinds() {
    static const std::array<AnimationKind, kAnimationKindCount> kinds = {{
        {"Animation Frames", paintResourceFrame, {}, 0},
        {"Bouncing Band", paintBouncingBand, {}, 0},
        {"Red Flash", paintRedFlash, {}, 0},
        {"Moving Bar", paintMovingBar, {}, 0},
        {"Pattern Carousel", paintStillCarousel, {"red", "resolution_test", "TestCard", "TestCard-original", "bars", "ramp"}, 0},
        {"Gradient", paintGradient, {}, 0},
        {"A/V Sync Flash", paintSyncFlash, {}, 0},
        {"A/V Sync Bar", paintSyncBar, {"avsyncbg"}, 0},
        {"Color Noise", paintColourNoise, {}, kColourNoiseDraws},
        {"Mono Noise", paintMonoNoise, {}, kMonoNoiseDraws},
    }};
    return kinds;
}

AnimationSources loadAnimationSources(int kind, const NoiseGenerator& noise, int threads) {
    const AnimationKind& info = animationKinds().at(static_cast<std::size_t>(kind - 1));
    AnimationSources sources;
    sources.noise = noise;
    // Sized before the threads start, so that each job fills its own slot and nothing is
    // reallocated.
    sources.pictures.resize(info.pictures.size());
    runOnThreads(static_cast<int>(info.pictures.size()), threadsFor(threads), [&](int i) {
        sources.pictures[static_cast<std::size_t>(i)] = loadPatternPicture(info.pictures[static_cast<std::size_t>(i)]);
    });
    return sources;
}

void buildAnimationFrames(int kind, std::uint8_t* frames, NoiseGenerator& noise, int threads) {
    const AnimationKind& info = animationKinds().at(static_cast<std::size_t>(kind - 1));
    const AnimationSources sources = loadAnimationSources(kind, noise, threads);
    runOnThreads(kAnimationFrameCount, threadsFor(threads), [&](int a) {
        info.paint(sources, a, frames + static_cast<std::size_t>(a) * kPatternUyvyBytes);
    });
    // The painters drew from copies; this moves the caller's generator past the whole animation,
    // so that the next build continues from there.
    noise.discard(info.noise_draws_per_frame * kAnimationFrameCount);
}

NoiseGenerator& animationNoiseGenerator() {
    static NoiseGenerator generator(1);
    return generator;
}

}  // namespace patternfeed
