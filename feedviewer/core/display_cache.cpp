/*
 * Keeps the latest video frame in one buffer, its rows packed without padding, and decides when it
 * goes on screen. cacheVideoFrame copies a frame in under pictureLock, then sets newFrameReady and
 * tells the events object. A drawer claims the frame with takeNewPicture, which keeps the pace,
 * and reads it through readCachedPicture under the same lock. resetDisplayCache puts a blank
 * picture in its place, and the functions at the end work out signal loss, frame interval and
 * picture placement from plain numbers.
 */
#include "core/display_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/clock.h"

namespace feedviewer {
namespace {

constexpr int kResetWidth = 640;
constexpr int kResetHeight = 360;
constexpr int kForced16x9ShapeCode = 177;

std::uint32_t byteReversed(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Call with pictureLock held, as the pointer is tested and set without further protection. A
// failed allocation leaves it null, so the next call tries again.
bool ensureBuffer(DisplayCache& cache) {
    if (!cache.displayBuffer) {
        cache.displayBuffer.reset(static_cast<std::uint8_t*>(std::calloc(kDisplayBufferSize, 1)));
        if (!cache.displayBuffer) std::fprintf(stderr, "display cache: cannot allocate %zu bytes\n", kDisplayBufferSize);
    }
    return cache.displayBuffer != nullptr;
}

// Needs stride >= row_length. Only the source moves by the stride, so padding is dropped: with
// rows of 3840 bytes and a stride of 4096, 256 bytes are skipped per row.
void copyRows(std::uint8_t* destination, const std::uint8_t* source, int rows, std::size_t row_length,
              std::size_t stride) {
    if (stride == row_length) {
        std::memcpy(destination, source, row_length * static_cast<std::size_t>(rows));
        return;
    }
    for (int row = 0; row < rows; ++row) {
        std::memcpy(destination, source, row_length);
        destination += row_length;
        source += stride;
    }
}

void updateBackground(DisplayCache& cache, bool bgra) {
    if (cache.events == nullptr) return;
    // The current frame is not counted yet, so 0 and 1 stand for the first two frames after
    // restartFrameCount, which show or hide the background outright. Later frames can only turn it
    // on, when a BGRA picture arrives while it is off.
    if (cache.framesCached <= 1) {
        cache.backgroundShown = bgra ? 1 : 0;
        if (bgra)
            cache.events->showScreenBackground();
        else
            cache.events->hideScreenBackground();
    } else if (bgra && cache.backgroundShown == 0) {
        cache.backgroundShown = 1;
        cache.events->showScreenBackground();
    }
}

}  // namespace

int layoutForFourCC(std::uint32_t value) {
    static constexpr struct {
        std::uint32_t code;
        int layout;
    } kLayouts[] = {{fourCC('U', 'Y', 'V', 'Y'), kLayoutUYVY},
                    {fourCC('B', 'G', 'R', 'A'), kLayoutBGRA},
                    {fourCC('P', '2', '1', '6'), kLayoutP216}};
    for (const auto& entry : kLayouts) {
        // UYVY is 0x59565955 with its first letter in the low byte; 0x55595659 is accepted too.
        if (value == entry.code || value == byteReversed(entry.code)) return entry.layout;
    }
    std::fprintf(stderr, "FourCC = %d\n", static_cast<int>(value));
    return -1;
}

void resetDisplayCache(DisplayCache& cache) {
    {
        std::lock_guard lock(cache.pictureLock);
        if (!ensureBuffer(cache)) return;
        // Only the 921,600 bytes of the 640 x 360 picture are cleared; the size stored below keeps
        // readers off the older bytes behind them.
        std::memset(cache.displayBuffer.get(), 0, std::size_t{kResetWidth} * kResetHeight * 4);
        cache.cachedWidth = kResetWidth;
        cache.cachedHeight = kResetHeight;
        cache.cachedLayout = kLayoutBGRA;
    }
    if (cache.events != nullptr) cache.events->showScreenBackground();
    cache.backgroundShown = 1;
    // Loss is timed from the reset, and an interval of 0 makes signalLost use its half-second
    // minimum until a rate is known.
    cache.lastPictureAt_100ns = common::hostClock100ns();
    cache.frameInterval_100ns = 0;
    cache.newFrameReady = 1;
}

void restartFrameCount(DisplayCache& cache) { cache.framesCached = 0; }

void cacheVideoFrame(DisplayCache& cache, const std::uint8_t* data, int width, int height, int stride, int layout,
                     float aspect, bool force16x9, bool high_definition) {
    if (width <= 0 || height <= 0 || data == nullptr) return;
    const std::size_t bytesPerPixel = layout == kLayoutUYVY ? 2 : 4;
    // P216 is two planes of 2 bytes per pixel, each row `stride` apart.
    const std::size_t planeRowLength = static_cast<std::size_t>(width) * 2;
    const std::size_t rowLength = layout == kLayoutP216 ? planeRowLength : static_cast<std::size_t>(width) * bytesPerPixel;
    const std::size_t pictureBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerPixel;
    // The sign of the stride is tested before the cast, since a negative value would become a huge
    // size_t and pass as long enough. A picture of exactly kDisplayBufferSize still fits.
    if (pictureBytes > kDisplayBufferSize || stride < 0 || static_cast<std::size_t>(stride) < rowLength) {
        // exchange prints the message only for the first frame of a run of refused ones; the next
        // frame that fits arms it again.
        if (!cache.oversizeReported.exchange(true))
            std::fprintf(stderr, "display cache: frame %d x %d (line stride %d) does not fit, not shown\n", width, height,
                         stride);
        return;
    }
    cache.oversizeReported = false;
    {
        std::lock_guard lock(cache.pictureLock);
        if (!ensureBuffer(cache)) return;
        std::uint8_t* destination = cache.displayBuffer.get();
        if (layout == kLayoutP216) {
            copyRows(destination, data, height, planeRowLength, static_cast<std::size_t>(stride));
            // The chroma plane is packed right behind the luma rows, while the source offset still
            // counts padding. For 1920 x 1080 with a stride of 4096, it is read from byte
            // 4,423,680 and written at 4,147,200.
            copyRows(destination + planeRowLength * static_cast<std::size_t>(height),
                     data + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), height, planeRowLength,
                     static_cast<std::size_t>(stride));
        } else {
            copyRows(destination, data, height, rowLength, static_cast<std::size_t>(stride));
        }
        cache.cachedWidth = width;
        cache.cachedHeight = height;
        cache.cachedLayout = layout;
        cache.cachedHighDefinition = high_definition ? 1 : 0;
    }
    if (force16x9) aspect = 1.0f;
    // Integer division gives 177 for 1920 x 1080 and 133 for 1440 x 1080. A 16:9 source thus has
    // the same code forced or not, and switching the setting causes no layer reset.
    const int shape = force16x9 ? kForced16x9ShapeCode : width * 100 / height;
    if (shape != cache.shapeCode) {
        cache.shapeCode = shape;
        if (cache.events != nullptr) cache.events->resetLayerAspect();
    }
    cache.cachedAspect = aspect;
    cache.lastPictureAt_100ns = common::hostClock100ns();
    // Raised only after the pixels and their description are stored, so whoever claims the flag
    // finds the new picture in place.
    cache.newFrameReady = 1;
    updateBackground(cache, layout == kLayoutBGRA);
    cache.framesCached += 1;
    // Comes after pictureLock is released, so the handler may call readCachedPicture on this
    // thread without deadlock.
    if (cache.events != nullptr) cache.events->pictureCached();
}

bool takeNewPicture(DisplayCache& cache, std::int64_t now_100ns, std::int64_t refresh_100ns) {
    int waiting = 1;
    // The exchange lets just one of several racing callers go on; the others see 0 and return.
    if (!cache.newFrameReady.compare_exchange_strong(waiting, 0)) return false;
    const std::int64_t due = cache.presentationDue_100ns;
    // With a refresh of 166,667 and a picture due at 1,000,000, a call at 900,000 takes it and
    // moves the due time to 1,166,667. A call at 950,000 is then 216,667 early and is refused.
    if (due - now_100ns > refresh_100ns) {
        cache.newFrameReady = 1;  // ahead of the pace: a later call takes it
        return false;
    }
    // Counting from the later of the two times means a long gap builds up no credit for a burst of
    // pictures.
    cache.presentationDue_100ns = std::max(due, now_100ns) + refresh_100ns;
    return true;
}

bool readCachedPicture(DisplayCache& cache, const std::function<void(const CachedPicture&)>& reader) {
    std::lock_guard lock(cache.pictureLock);
    if (!cache.displayBuffer) return false;
    cache.newFrameReady = 0;
    // The reader runs with pictureLock held, so it must not call anything here that locks it
    // again, and must not keep the data pointer after it returns.
    reader({cache.displayBuffer.get(), cache.cachedWidth, cache.cachedHeight, cache.cachedLayout,
            cache.cachedHighDefinition != 0});
    return true;
}

bool signalLost(const DisplayCache& cache, std::int64_t now_100ns) {
    constexpr std::int64_t kShortestLoss_100ns = 5'000'000;  // half a second
    // At 25 frames a second, four intervals are 1,600,000, so the half second applies; at one
    // frame a second the limit is four seconds.
    const std::int64_t after = std::max(kShortestLoss_100ns, 4 * cache.frameInterval_100ns.load());
    return now_100ns - cache.lastPictureAt_100ns > after;
}

std::int64_t frameInterval100ns(int rate_n, int rate_d) {
    if (rate_n <= 0 || rate_d <= 0) return 0;
    // The product is formed in 64 bits, as 10,000,000 * 1001 overflows an int. 30000/1001 gives
    // 333,666, rounded down.
    return static_cast<std::int64_t>(10'000'000) * rate_d / rate_n;
}

bool stretchesPicture(int shape_code, float aspect, bool force16x9) {
    if (!force16x9 || aspect == 0.0f) return false;
    // Shape code 177 with aspect 1.7778 gives about 99.6, so the shape already agrees and nothing
    // is stretched; with the aspect of 1.0 set for forced frames it gives 177, and the picture is
    // stretched.
    const double ratio = shape_code / static_cast<double>(aspect);
    return !(ratio > 99.0 && ratio < 101.0);
}

PictureRect pictureRect(int view_width, int view_height, float aspect, bool stretch) {
    // Also keeps zero sizes and aspects out of the divisions below.
    if (stretch || aspect <= 0.0f || view_width <= 0 || view_height <= 0) return {0, 0, view_width, view_height};
    const double viewAspect = static_cast<double>(view_width) / view_height;
    if (viewAspect > aspect) {
        const int width = static_cast<int>(view_height * static_cast<double>(aspect) + 0.5);
        return {(view_width - width) / 2, 0, width, view_height};
    }
    // A 1920 x 1200 view (1.6) with a 16:9 picture gets a height of 1080 and y = 60, leaving equal
    // bars above and below.
    const int height = static_cast<int>(view_width / static_cast<double>(aspect) + 0.5);
    return {0, (view_height - height) / 2, view_width, height};
}

}  // namespace feedviewer
