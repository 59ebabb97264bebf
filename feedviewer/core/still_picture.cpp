/*
 * Copies the cached picture and its format under the cache's lock, so that size, layout and bytes
 * belong to the same frame. The caller then owns the copy and can work on it without the lock.
 */
#include "core/still_picture.h"

#include <mutex>

namespace feedviewer {

std::size_t packedPictureBytes(int width, int height, int layout) {
    if (width <= 0 || height <= 0) return 0;
    const std::size_t bytesPerPixel = layout == kLayoutUYVY ? 2 : 4;
    // Widened before multiplying so that large dimensions do not overflow int.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerPixel;
}

std::optional<StillPicture> copyCachedPicture(DisplayCache& cache) {
    std::lock_guard lock(cache.pictureLock);
    if (!cache.displayBuffer) return std::nullopt;
    StillPicture picture;
    picture.width = cache.cachedWidth;
    picture.height = cache.cachedHeight;
    picture.layout = cache.cachedLayout;
    picture.highDefinition = cache.cachedHighDefinition != 0;
    const std::size_t size = packedPictureBytes(picture.width, picture.height, picture.layout);
    // The copy below reads this many bytes, so a size beyond the display buffer is refused.
    if (size == 0 || size > kDisplayBufferSize) return std::nullopt;
    picture.bytes.assign(cache.displayBuffer.get(), cache.displayBuffer.get() + size);
    return picture;
}

}  // namespace feedviewer
