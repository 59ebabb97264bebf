// Capture passes of the whole screen of the display in DISPLAY (or argv[1]) through Screenfeed's
// capture: the rate they reach back to back and the CPU per pass of this process, printed as one
// line that capture_bench.sh sets beside ffmpeg's x11grab on the same screen.
// Usage: screenfeed_capture_bench [DISPLAY] [PASSES]
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/screen_capture.h"
#include "capture/x11/x11_capture_backend.h"

namespace {

double seconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string display = argc > 1 ? argv[1] : "";
    const int passes = argc > 2 ? std::atoi(argv[2]) : 600;
    std::string error;
    auto backend = screenfeed::createX11CaptureBackend(display, {}, error);
    if (!backend) {
        std::fprintf(stderr, "screenfeed_capture_bench: %s\n", error.c_str());
        return 1;
    }
    screenfeed::ScreenCapture capture(std::move(backend), screenfeed::PointerOverlay());
    screenfeed::CaptureBuffer buffer;
    const screenfeed::CaptureRequest request{};
    capture.getTheBitmap(request, {}, buffer);  // the first pass maps the buffers
    const double wall_start = seconds(CLOCK_MONOTONIC);
    const double cpu_start = seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int pass = 0; pass < passes; ++pass) capture.getTheBitmap(request, {}, buffer);
    const double wall = seconds(CLOCK_MONOTONIC) - wall_start;
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    std::printf("screenfeed capture %dx%d: %d passes in %.2f s = %.0f passes/s, %.2f ms CPU per pass in the capturing process\n",
                buffer.width, buffer.height, passes, wall, passes / wall, 1e3 * cpu / passes);
    return 0;
}
