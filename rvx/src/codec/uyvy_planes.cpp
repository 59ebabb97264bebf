/*
 * Splits one packed UYVY row into separate luma, Cb and Cr rows, and weaves such rows back
 * together, without keeping state between calls. Both directions run an SSE2 loop while 16 pixel
 * pairs remain and then a scalar loop that finishes the row, or does it all where SSE2 is not
 * compiled in. The pair index x carries over from one loop to the other, so no pair is skipped or
 * done twice.
 */
#include "codec/uyvy_planes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rvx::codec {

void splitUyvyRow(const std::uint8_t* uyvy, int width, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    const int pairs = width / 2;
    int x = 0;
#if defined(__SSE2__)
    const __m128i low_bytes = _mm_set1_epi16(0x00ff);
    // A width of 100 gives 50 pairs: three rounds cover 48 of them and the scalar loop takes the
    // last 2.
    for (; x + 16 <= pairs; x += 16) {
        const auto* src = reinterpret_cast<const __m128i*>(uyvy + 4 * x);
        const __m128i a = _mm_loadu_si128(src), b = _mm_loadu_si128(src + 1);
        const __m128i c = _mm_loadu_si128(src + 2), d = _mm_loadu_si128(src + 3);
        // Odd bytes are luma, even bytes alternate Cb and Cr.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * x),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * x + 16),
                         _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_srli_epi16(d, 8)));
        // The mask leaves values of at most 255 in the 16-bit lanes, so the saturating pack
        // changes no sample. uv0 and uv1 then alternate Cb and Cr.
        const __m128i uv0 = _mm_packus_epi16(_mm_and_si128(a, low_bytes), _mm_and_si128(b, low_bytes));
        const __m128i uv1 = _mm_packus_epi16(_mm_and_si128(c, low_bytes), _mm_and_si128(d, low_bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x),
                         _mm_packus_epi16(_mm_and_si128(uv0, low_bytes), _mm_and_si128(uv1, low_bytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x),
                         _mm_packus_epi16(_mm_srli_epi16(uv0, 8), _mm_srli_epi16(uv1, 8)));
    }
#endif
    for (; x < pairs; ++x) {
        u[x] = uyvy[4 * x];
        y[2 * x] = uyvy[4 * x + 1];
        v[x] = uyvy[4 * x + 2];
        y[2 * x + 1] = uyvy[4 * x + 3];
    }
}

void joinUyvyRow(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int width, std::uint8_t* uyvy) {
    const int pairs = width / 2;
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= pairs; x += 16) {
        const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
        const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
        const __m128i luma0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * x));
        const __m128i luma1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * x + 16));
        // Chroma is the first operand below, which puts it on the even bytes; uv0 holds the pairs
        // of luma0, uv1 those of luma1.
        const __m128i uv0 = _mm_unpacklo_epi8(cb, cr), uv1 = _mm_unpackhi_epi8(cb, cr);
        auto* dst = reinterpret_cast<__m128i*>(uyvy + 4 * x);
        _mm_storeu_si128(dst, _mm_unpacklo_epi8(uv0, luma0));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi8(uv0, luma0));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi8(uv1, luma1));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi8(uv1, luma1));
    }
#endif
    for (; x < pairs; ++x) {
        uyvy[4 * x] = u[x];
        uyvy[4 * x + 1] = y[2 * x];
        uyvy[4 * x + 2] = v[x];
        uyvy[4 * x + 3] = y[2 * x + 1];
    }
}

}  // namespace rvx::codec
