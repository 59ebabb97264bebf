// Capture-to-screen latency of Feedviewer, measured from outside the program. It sends 1080p60
// UYVY frames whose pixels carry a frame counter (16 big black or white cells, and their
// complements below them so that a half-drawn picture is never misread), receives the same
// frames itself to learn when a receiver captures them, and reads two rows of the X screen about
// every half millisecond to note when each counter first shows in Feedviewer's window.
// Prints, for the frames sent during the measured span: how many reached the screen, send to
// capture (its own receiver), send to screen (Feedviewer), capture to screen frame by frame, and
// the CPU Feedviewer used meanwhile. Never fails on a timing.
// Usage: feedviewer_latency_bench NAME SECONDS VIEWER_PID   (on the display in $DISPLAY)
#include "RVXlib.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBits = 16;
constexpr int kCellSize = 100;
constexpr int kCellsLeft = (kWidth - kBits * kCellSize) / 2;
constexpr int kCodeTop = 200;                      // the counter's cells
constexpr int kComplementTop = kCodeTop + kCellSize;  // their complements
constexpr std::size_t kCounters = 1 << kBits;
constexpr double kRefresh_ms = 1000.0 / 60.0;

// The frame's timestamp is the sender's wall clock in 100 ns units; the bench uses the same clock.
std::int64_t wallClock100ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

// A red picture (the marker that shows where the picture lies on the screen) with the cells.
class CounterPicture {
public:
    CounterPicture() : pixels_(static_cast<std::size_t>(kWidth) * kHeight * 2) {
        for (std::size_t i = 0; i < pixels_.size(); i += 4) {
            pixels_[i] = 102;  // BT.709 red: Cb 102, Y 63, Cr 240
            pixels_[i + 1] = 63;
            pixels_[i + 2] = 240;
            pixels_[i + 3] = 63;
        }
    }

    const std::uint8_t* stamp(std::uint32_t counter) {
        for (int bit = 0; bit < kBits; ++bit) {
            const bool set = (counter >> bit & 1u) != 0;
            fillCell(bit, kCodeTop, set);
            fillCell(bit, kComplementTop, !set);
        }
        return pixels_.data();
    }

private:
    void fillCell(int bit, int top, bool white) {
        const std::uint8_t luma = white ? 235 : 16;
        for (int y = top; y < top + kCellSize; ++y) {
            std::uint8_t* row = pixels_.data() + static_cast<std::size_t>(y) * kWidth * 2;
            for (int x = kCellsLeft + bit * kCellSize; x < kCellsLeft + (bit + 1) * kCellSize; x += 2) {
                std::uint8_t* group = row + static_cast<std::size_t>(x) * 2;
                group[0] = 128;
                group[1] = luma;
                group[2] = 128;
                group[3] = luma;
            }
        }
    }

    std::vector<std::uint8_t> pixels_;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Reads the root window of the X display in 32-bit pixels (0x00RRGGBB at depth 24).
class Screen {
public:
    Screen() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) == 0) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
            root_ = screen->root;
            width_ = screen->width_in_pixels;
            height_ = screen->height_in_pixels;
        }
    }
    ~Screen() { xcb_disconnect(connection_); }
    bool ok() const { return root_ != 0; }

    xcb_get_image_cookie_t request(int x, int y, int width, int height) {
        return xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                             static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                             static_cast<std::uint16_t>(height), ~0u);
    }
    // The pixels of a requested image, empty when the server refused it.
    std::vector<std::uint32_t> pixels(xcb_get_image_cookie_t cookie) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(connection_, cookie, nullptr),
                                                                          &std::free);
        if (!reply) return {};
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
        return {data, data + xcb_get_image_data_length(reply.get()) / 4};
    }

    // The bounding box of the red marker, when there is a picture-sized one.
    std::optional<Rect> findPicture() {
        const std::vector<std::uint32_t> image = pixels(request(0, 0, width_, height_));
        if (image.size() != static_cast<std::size_t>(width_) * height_) return std::nullopt;
        int left = width_, top = height_, right = -1, bottom = -1;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const std::uint32_t p = image[static_cast<std::size_t>(y) * width_ + x];
                if ((p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) < 60) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        if (right - left < 160 || bottom - top < 90) return std::nullopt;
        return Rect{left, top, right - left + 1, bottom - top + 1};
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    int width_ = 0, height_ = 0;
};

// Reads the counter off the picture on the screen: one row through the cells, one through their
// complements; nothing when they disagree (a picture that is not up completely yet).
class CounterReader {
public:
    CounterReader(Screen& screen, Rect picture) : screen_(screen), picture_(picture) {
        codeRow_ = picture.y + (kCodeTop + kCellSize / 2) * picture.height / kHeight;
        complementRow_ = picture.y + (kComplementTop + kCellSize / 2) * picture.height / kHeight;
        for (int bit = 0; bit < kBits; ++bit)
            columns_.push_back((kCellsLeft + bit * kCellSize + kCellSize / 2) * picture.width / kWidth);
    }

    std::optional<std::uint32_t> read() {
        const auto codeCookie = screen_.request(picture_.x, codeRow_, picture_.width, 1);
        const auto complementCookie = screen_.request(picture_.x, complementRow_, picture_.width, 1);
        const std::vector<std::uint32_t> code = screen_.pixels(codeCookie);
        const std::vector<std::uint32_t> complement = screen_.pixels(complementCookie);
        if (code.size() != static_cast<std::size_t>(picture_.width) || complement.size() != code.size()) return std::nullopt;
        std::uint32_t counter = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            const bool set = isWhite(code[static_cast<std::size_t>(columns_[static_cast<std::size_t>(bit)])]);
            const bool complementSet = isWhite(complement[static_cast<std::size_t>(columns_[static_cast<std::size_t>(bit)])]);
            if (set == complementSet) return std::nullopt;
            if (set) counter |= 1u << bit;
        }
        return counter;
    }

private:
    static bool isWhite(std::uint32_t pixel) { return (pixel >> 8 & 0xFF) > 128; }

    Screen& screen_;
    Rect picture_;
    int codeRow_ = 0, complementRow_ = 0;
    std::vector<int> columns_;
};

// Times of one frame, 100 ns wall clock; 0 while not seen.
struct FrameTimes {
    std::int64_t sent = 0;      // the sender's stamp, as the receiver gets it
    std::int64_t captured = 0;  // when the bench's own receiver captured it
    std::int64_t shown = 0;     // when it was first read off the screen
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0.0;
    std::vector<std::string> fields;
    std::size_t at = end + 2;
    while (at < text.size()) {
        const std::size_t next = text.find(' ', at);
        fields.push_back(text.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    // Fields 14 and 15 of the line (user and system time), counted from the state at field 3.
    if (fields.size() < 13) return 0.0;
    return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void printLatency(const char* what, const std::vector<double>& ms) {
    std::printf("%s: p50 %.1f ms, p99 %.1f ms (%.2f and %.2f refreshes of 16.7 ms), %zu frames\n", what,
                percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 0.5) / kRefresh_ms,
                percentile(ms, 0.99) / kRefresh_ms, ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NAME SECONDS VIEWER_PID\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const double seconds = std::atof(argv[2]);
    const pid_t viewer = static_cast<pid_t>(std::atoi(argv[3]));
    Screen screen;
    if (!screen.ok() || seconds <= 0 || !RVXlib_initialize()) {
        std::fprintf(stderr, "latency bench: no X display, a bad span or no RVX\n");
        return 1;
    }
    const RVXlib_send_create_t create{name.c_str(), nullptr, true, false};
    RVXlib_send_instance_t sender = RVXlib_send_create(&create);
    const RVXlib_recv_create_v3_t settings{*RVXlib_send_get_source_name(sender), RVXlib_recv_color_format_UYVY_BGRA,
                                           RVXlib_recv_bandwidth_highest, false, "latency bench"};
    RVXlib_recv_instance_t receiver = RVXlib_recv_create_v3(&settings);

    std::vector<FrameTimes> frames(kCounters);
    std::atomic<bool> running{true};
    std::atomic<std::uint32_t> nextCounter{0};
    std::thread sending([&] {
        CounterPicture picture;
        while (running) {
            const std::uint32_t counter = nextCounter.load();
            const std::string tag = "<latency_bench frame=\"" + std::to_string(counter) + "\"/>";
            RVXlib_video_frame_v2_t video{};
            video.xres = kWidth;
            video.yres = kHeight;
            video.FourCC = RVXlib_FourCC_type_UYVY;
            video.frame_rate_N = 60;
            video.frame_rate_D = 1;
            video.frame_format_type = RVXlib_frame_format_type_progressive;
            video.timecode = RVXlib_send_timecode_synthesize;
            video.p_data = const_cast<std::uint8_t*>(picture.stamp(counter));
            video.line_stride_in_bytes = kWidth * 2;
            video.p_metadata = tag.c_str();
            RVXlib_send_send_video_v2(sender, &video);
            nextCounter = (counter + 1) % kCounters;
        }
    });
    std::thread receiving([&] {
        while (running) {
            RVXlib_video_frame_v2_t video{};
            if (RVXlib_recv_capture_v2(receiver, &video, nullptr, nullptr, 100) != RVXlib_frame_type_video) continue;
            const std::int64_t now = wallClock100ns();
            unsigned counter = 0;
            if (video.p_metadata != nullptr && std::sscanf(video.p_metadata, "<latency_bench frame=\"%u\"", &counter) == 1 &&
                counter < kCounters) {
                frames[counter].sent = video.timestamp;
                frames[counter].captured = now;
            }
            RVXlib_recv_free_video_v2(receiver, &video);
        }
    });

    // Wait for Feedviewer to show the picture, then let it settle.
    std::optional<Rect> picture;
    for (int attempt = 0; attempt < 300 && !picture; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        picture = screen.findPicture();
    }
    int status = 0;
    if (!picture) {
        std::fprintf(stderr, "latency bench: the picture never showed on the screen\n");
        status = 1;
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::printf("picture on the screen at %d,%d, %d x %d\n", picture->x, picture->y, picture->width, picture->height);
        CounterReader reader(screen, *picture);
        const std::uint32_t first = nextCounter.load();
        const double cpuStart = cpuSeconds(viewer);
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        long polls = 0;
        std::optional<std::uint32_t> last;
        while (std::chrono::steady_clock::now() < end) {
            const std::optional<std::uint32_t> counter = reader.read();
            const std::int64_t now = wallClock100ns();
            ++polls;
            if (counter && counter != last) {
                if (frames[*counter].shown == 0) frames[*counter].shown = now;
                last = counter;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds(viewer) - cpuStart;
        const std::uint32_t stop = nextCounter.load();
        // Let the last frames of the span arrive before counting them.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        running = false;
        sending.join();
        receiving.join();

        std::vector<double> toCapture, toScreen, captureToScreen;
        long sent = 0, shown = 0;
        for (std::uint32_t c = first; c != stop; c = (c + 1) % kCounters) {
            ++sent;
            const FrameTimes& t = frames[c];
            if (t.shown != 0) ++shown;
            if (t.sent == 0) continue;
            toCapture.push_back(static_cast<double>(t.captured - t.sent) / 1e4);
            if (t.shown == 0) continue;
            toScreen.push_back(static_cast<double>(t.shown - t.sent) / 1e4);
            captureToScreen.push_back(static_cast<double>(t.shown - t.captured) / 1e4);
        }
        std::printf("frames sent in %.1f s: %ld; shown on the screen: %ld (%.1f a second), never shown: %ld\n", elapsed,
                    sent, shown, static_cast<double>(shown) / elapsed, sent - shown);
        printLatency("send to capture (the bench's own receiver)", toCapture);
        printLatency("send to screen (Feedviewer)", toScreen);
        printLatency("capture to screen, frame by frame", captureToScreen);
        std::printf("screen read %.0f times a second; Feedviewer CPU %.1f%% of one core\n",
                    static_cast<double>(polls) / elapsed, 100.0 * cpu / elapsed);
    }
    running = false;
    if (sending.joinable()) sending.join();
    if (receiving.joinable()) receiving.join();
    RVXlib_recv_destroy(receiver);
    RVXlib_send_destroy(sender);
    RVXlib_destroy();
    return status;
}
