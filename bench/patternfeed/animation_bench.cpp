// Building the 150 frames of an animation: computed kinds, and the PNG animation decoded on two
// threads.
#include <cstdio>
#include <memory>

#include "bench_timer.h"
#include "core/animations.h"

// Kinds 6 and 1 run with two threads and again with one, so their pairs of lines show what the
// second thread gains.
void runAnimationBenchmark() {
    // Allocated and zeroed once, outside the timed job, so neither cost enters the figures.
    const auto frames = std::make_unique<std::uint8_t[]>(patternfeed::kAnimationFramesBytes);
    struct Case {
        int kind;
        int threads;
    };
    std::printf("Building 150 animation frames of 1920x1080 UYVY, median of 5 runs\n");
    for (const Case c : {Case{2, 2}, Case{4, 2}, Case{6, 2}, Case{6, 1}, Case{8, 2}, Case{9, 2}, Case{10, 2}, Case{1, 2}, Case{1, 1}}) {
        // Kinds count from 1 but the table from 0: kind 6 reads entry 5.
        const auto& kind = patternfeed::animationKinds()[static_cast<std::size_t>(c.kind - 1)];
        patternfeed::NoiseGenerator noise;
        const double ms = patternfeed_bench::medianMs(5, [&] { patternfeed::buildAnimationFrames(c.kind, frames.get(), noise, c.threads); });
        std::printf("  kind %2d %-18s %d thread%s %8.1f ms\n", c.kind, std::string(kind.title).c_str(), c.threads,
                    c.threads == 1 ? " " : "s", ms);
    }
}
