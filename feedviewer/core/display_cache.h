// The display cache: the receiving side copies each video frame into one buffer, the main thread
// draws it at the pace of the screen. The picture lock keeps the view from reading a picture
// while a new one is copied over it; the flags are polled without it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace feedviewer {

enum FrameLayout : int {
    kLayoutUYVY = 0,  // 2 bytes per pixel: Cb Y0 Cr Y1
    kLayoutBGRA = 1,  // 4 bytes per pixel: B G R A
    kLayoutP216 = 2,  // 16-bit luma plane, then 16-bit interleaved Cb Cr plane (4 bytes per pixel)
};

// Room for the largest picture: 8192 x 4320 at 4 bytes per pixel.
inline constexpr std::size_t kDisplayBufferSize = 8192ull * 4320ull * 4ull;

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// The layout of a FourCC (also accepted byte-reversed), or -1 after printing "FourCC = %d\n".
int layoutForFourCC(std::uint32_t four_cc);

// Main-thread work the cache asks for; implementations post it and return without waiting.
class DisplayEvents {
public:
    virtual ~DisplayEvents() = default;
    virtual void resetLayerAspect() = 0;
    virtual void showScreenBackground() = 0;
    virtual void hideScreenBackground() = 0;
    // Called on the caching thread once a frame is in the cache, so that the low-latency path
    // can put it up at once instead of at the next display tick.
    virtual void pictureCached() = 0;
};

// The buffer comes from calloc: the system hands it out as zeroed pages that are only mapped
// when first written, so taking it at a session start costs no time (clearing 135 MiB there
// made the first frames of the stream wait in the receiver's queue and be dropped).
struct FreeDeleter {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

struct DisplayCache {
    std::unique_ptr<std::uint8_t[], FreeDeleter> displayBuffer;  // rows packed back to back; allocated on first use
    std::mutex pictureLock;
    std::atomic<int> cachedWidth{640};
    std::atomic<int> cachedHeight{360};
    std::atomic<int> cachedLayout{kLayoutBGRA};
    std::atomic<int> cachedHighDefinition{1};  // the source's matrix: BT.709 (1) or BT.601 (0)
    std::atomic<float> cachedAspect{16.0f / 9.0f};
    std::atomic<int> shapeCode{0};
    std::atomic<int> framesCached{0};
    std::atomic<int> newFrameReady{0};
    std::atomic<int> backgroundShown{1};
    std::atomic<bool> oversizeReported{false};
    std::atomic<std::int64_t> presentationDue_100ns{0};  // host clock when the next picture is due
    // Host clock of the last frame cached, or of the reset that began the session.
    std::atomic<std::int64_t> lastPictureAt_100ns{0};
    std::atomic<std::int64_t> frameInterval_100ns{0};  // of the last frame's rate; 0 when unknown
    DisplayEvents* events = nullptr;
};

// A black, transparent 640 x 360 picture with the screen background shown; the next tick shows it.
void resetDisplayCache(DisplayCache& cache);

// Counting restarts with every session; the first frames decide whether the background stays.
void restartFrameCount(DisplayCache& cache);

// Copies a frame into the cache. A frame that does not fit the cache, or whose line stride is
// shorter than its rows, is not cached (one line on standard error until a frame fits again).
// `high_definition` names the source's Y'CbCr matrix (see sourceIsHighDefinition).
void cacheVideoFrame(DisplayCache& cache, const std::uint8_t* data, int width, int height, int line_stride,
                     int layout, float aspect, bool force16x9, bool high_definition);

struct CachedPicture {
    const std::uint8_t* data;
    int width;
    int height;
    int layout;
    bool highDefinition;  // BT.709 rather than BT.601
};

// Runs `reader` on the cached picture under the picture lock and clears newFrameReady. Returns
// false, without calling it, before anything was cached.
bool readCachedPicture(DisplayCache& cache, const std::function<void(const CachedPicture&)>& reader);

// Paces the pictures that go up to one a screen refresh on average: takes the waiting picture
// (true) unless pictures went up faster than that. A frame that comes up to a refresh early (the
// one on time after a late one) still goes up at once; faster sources leave the rest to later
// calls. Of callers that race (the display tick and the caching thread), one takes it. The taker
// converts and draws it; the others leave it.
bool takeNewPicture(DisplayCache& cache, std::int64_t now_100ns, std::int64_t refresh_100ns);

// A source is taken as lost once no frame has come for half a second, or for four frame times
// when those are longer.
bool signalLost(const DisplayCache& cache, std::int64_t now_100ns);

// The interval of a frame rate N / D in 100 ns units; 0 for a rate that is not one.
std::int64_t frameInterval100ns(int rate_n, int rate_d);

// Whether the view stretches the picture to its full size instead of keeping its shape.
bool stretchesPicture(int shape_code, float aspect, bool force16x9);

struct PictureRect {
    int x, y, width, height;
};

// Where the picture goes in a view: the whole view when stretched, else the largest rectangle of
// the picture's aspect ratio, centred.
PictureRect pictureRect(int view_width, int view_height, float aspect, bool stretch);

}  // namespace feedviewer
