// Writes Patternfeed's resource pictures into the folder given as the only argument:
//   bars.yuv, ramp.yuv               raw UYVY 1920x1080 (RP 219 bars, luma ramp)
//   bars.png, ramp.png, red.png, resolution_test.png, TestCard.png, TestCard-original.png,
//   avsyncbg.png, animation/001.png ... animation/150.png      RGB PNG 1920x1080
//   UHDTest.png                      RGB PNG 3840x2160
//   HDRTestImage.P216                raw P216 1920x1080 (PQ HDR bars)
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "colour_bars.h"
#include "drawn_pictures.h"

namespace {

using namespace patternfeed_resources;

// Returns true only if all bytes were accepted and the close succeeded too, since buffered data
// may not reach the disk until then.
bool writeRaw(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}

}  // namespace

// Builds the full job list first, then lets a pool of threads work through it. Exits with 2 for
// wrong arguments, 1 if a picture could not be written and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    // Creates the output folder along with its subfolder, before any job opens a file there.
    std::filesystem::create_directories(out + "/animation");

    using Job = std::function<bool()>;
    // The name beside each job serves the error message; the job builds its own path.
    std::vector<std::pair<std::string, Job>> jobs = {
        {"bars.yuv", [&] { return writeRaw(out + "/bars.yuv", toUyvy(smpteHdBarsLayout(), 1920, 1080)); }},
        {"ramp.yuv", [&] { return writeRaw(out + "/ramp.yuv", toUyvy(lumaRampLayout(), 1920, 1080)); }},
        {"bars.png", [&] { return toRgb(smpteHdBarsLayout(), 1920, 1080).writePng(out + "/bars.png"); }},
        {"ramp.png", [&] { return toRgb(lumaRampLayout(), 1920, 1080).writePng(out + "/ramp.png"); }},
        {"red.png", [&] { return RgbCanvas(1920, 1080, {255, 0, 0}).writePng(out + "/red.png"); }},
        {"resolution_test.png", [&] { return resolutionChart(1920, 1080).writePng(out + "/resolution_test.png"); }},
        {"UHDTest.png", [&] { return resolutionChart(3840, 2160).writePng(out + "/UHDTest.png"); }},
        {"TestCard.png", [&] { return testCard().writePng(out + "/TestCard.png"); }},
        {"TestCard-original.png", [&] { return testCardOriginal().writePng(out + "/TestCard-original.png"); }},
        {"HDRTestImage.P216", [&] { return writeRaw(out + "/HDRTestImage.P216", toP216(hdrPqBarsLayout(), 1920, 1080)); }},
        {"avsyncbg.png", [&] { return avSyncBackground().writePng(out + "/avsyncbg.png"); }},
    };
    for (int number = 1; number <= 150; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "animation/%03d.png", number);
        // The number and path are copied because they end with each loop pass, while the folder
        // name outlives the threads and can be held by reference.
        jobs.emplace_back(name, [&out, number, path = std::string(name)] {
            return animationFrame(number).writePng(out + "/" + path);
        });
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        // The atomic increment hands each index to one worker, so the finished list needs no lock.
        // With 161 jobs, a worker that draws 161 or more stops.
        for (std::size_t i; (i = next++) < jobs.size();) {
            if (!jobs[i].second()) {
                std::fprintf(stderr, "patternfeed resources: cannot write %s in %s\n", jobs[i].first.c_str(), out.c_str());
                // A failure is only noted; the remaining pictures are still written.
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    // hardware_concurrency() may return 0 when the count is unknown, and at least one worker is
    // needed.
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);
    // The workers use main's local variables, so they must all end before it returns.
    for (auto& thread : threads) thread.join();
    return failed ? 1 : 0;
}
