#include "capture/picture_copy.h"

#include <emmintrin.h>

#include <cstring>

namespace screenfeed {

void copyPicture(const std::uint8_t* source, std::size_t length, bool opaque, std::uint8_t* destination) {
    if (!opaque) {
        std::memcpy(destination, source, length);
        return;
    }
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    std::size_t offset = 0;
    for (; offset + 64 <= length; offset += 64) {
        const auto* in = reinterpret_cast<const __m128i*>(source + offset);
        auto* out = reinterpret_cast<__m128i*>(destination + offset);
        _mm_storeu_si128(out + 0, _mm_or_si128(_mm_loadu_si128(in + 0), alpha));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_loadu_si128(in + 1), alpha));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_loadu_si128(in + 2), alpha));
        _mm_storeu_si128(out + 3, _mm_or_si128(_mm_loadu_si128(in + 3), alpha));
    }
    for (; offset + 4 <= length; offset += 4) {
        std::memcpy(destination + offset, source + offset, 3);
        destination[offset + 3] = 0xff;
    }
    std::memcpy(destination + offset, source + offset, length - offset);
}

}  // namespace screenfeed
