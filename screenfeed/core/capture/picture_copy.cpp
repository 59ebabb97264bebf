/*
 * Copies a picture by one of three routes. Pixels with a valid alpha are copied as they are;
 * opaque ones have each fourth byte replaced by 255, either with AVX2 or pixel by pixel, with the
 * same result. The AVX2 route is compiled for that instruction set by its own attribute, so it may
 * be entered only after the processor check in copyPicture. Source and destination must not
 * overlap.
 */
#include "capture/picture_copy.h"

#include <immintrin.h>

#include <cstring>

namespace screenfeed {

namespace {

// The X server has just written the source, so it is read from the cache; the destination is
// read again only by the hand-off, so it goes out with streaming stores (once aligned) and does
// not evict the source on its way.
__attribute__((target("avx2"))) void copyOpaqueWide(const std::uint8_t* source, std::size_t length,
                                                   std::uint8_t* destination) {
    // In a little-endian word the top byte is the fourth in memory, the alpha, so the OR sets it
    // to 255 and leaves B, G and R alone.
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    std::size_t offset = 0;
    // Goes pixel by pixel up to a 32-byte boundary of the destination: an address 20 bytes past
    // one needs 3 pixels.
    for (; offset + 4 <= length && reinterpret_cast<std::uintptr_t>(destination + offset) % 32 != 0; offset += 4) {
        std::memcpy(destination + offset, source + offset, 3);
        destination[offset + 3] = 0xff;
    }
    const bool aligned = reinterpret_cast<std::uintptr_t>(destination + offset) % 32 == 0;
    // One round handles 32 pixels. With an aligned destination, 300 bytes take two rounds, and the
    // last 44 bytes go to the pixel loop below.
    for (; offset + 128 <= length; offset += 128) {
        const auto* in = reinterpret_cast<const __m256i*>(source + offset);
        auto* out = reinterpret_cast<__m256i*>(destination + offset);
        // Only the destination was aligned, so the source needs unaligned loads.
        const __m256i a = _mm256_or_si256(_mm256_loadu_si256(in + 0), alpha);
        const __m256i b = _mm256_or_si256(_mm256_loadu_si256(in + 1), alpha);
        const __m256i c = _mm256_or_si256(_mm256_loadu_si256(in + 2), alpha);
        const __m256i d = _mm256_or_si256(_mm256_loadu_si256(in + 3), alpha);
        if (aligned) {
            // A streaming store faults on an address that is not a multiple of 32, hence the test.
            _mm256_stream_si256(out + 0, a);
            _mm256_stream_si256(out + 1, b);
            _mm256_stream_si256(out + 2, c);
            _mm256_stream_si256(out + 3, d);
        } else {
            _mm256_storeu_si256(out + 0, a);
            _mm256_storeu_si256(out + 1, b);
            _mm256_storeu_si256(out + 2, c);
            _mm256_storeu_si256(out + 3, d);
        }
    }
    // Streaming stores are weakly ordered. Without the fence, a thread told by a later ordinary
    // store that the picture is ready could still read old pixels.
    _mm_sfence();
    for (; offset + 4 <= length; offset += 4) {
        std::memcpy(destination + offset, source + offset, 3);
        destination[offset + 3] = 0xff;
    }
    // At most 3 bytes remain, less than a pixel, and they are copied unchanged.
    std::memcpy(destination + offset, source + offset, length - offset);
}

void copyOpaque(const std::uint8_t* source, std::size_t length, std::uint8_t* destination) {
    std::size_t offset = 0;
    for (; offset + 4 <= length; offset += 4) {
        std::memcpy(destination + offset, source + offset, 3);
        destination[offset + 3] = 0xff;
    }
    std::memcpy(destination + offset, source + offset, length - offset);
}

}  // namespace

void copyPicture(const std::uint8_t* source, std::size_t length, bool opaque, std::uint8_t* destination) {
    if (!opaque)
        std::memcpy(destination, source, length);
    else if (__builtin_cpu_supports("avx2"))
        copyOpaqueWide(source, length, destination);
    else
        copyOpaque(source, length, destination);
}

}  // namespace screenfeed
