/*
 * Converts 8-bit RGBA to UYVY, with the rows shared out over threads, and to P216 on the calling
 * thread. rgbaToUyvy takes the AVX2 or the scalar row converter, starts workers on the later bands
 * of rows, converts the first band itself and then joins them. The threads read one input and
 * write separate output rows, so no lock is needed. Both formats take a pair's chroma from its
 * left pixel, without averaging, and expect even widths.
 */
#include "core/rgba_to_yuv.h"

#include "core/cpu_cores.h"

#include <immintrin.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace patternfeed {
namespace {

using ConvertRows = void (*)(const std::uint8_t* rgba, int width, int first_row, int end_row, std::uint8_t* uyvy);

// Reads 8 bytes and writes 4 for each pair; the alpha bytes in[3] and in[7] are ignored. The AVX2
// converter also uses it for the pixels left at the end of a row.
void convertUyvyPairs(const std::uint8_t* in, int pairs, std::uint8_t* out) {
    for (int k = 0; k < pairs; ++k, in += 8, out += 4) {
        out[0] = uyvyCb(in[0], in[1], in[2]);
        out[1] = uyvyLuma(in[0], in[1], in[2]);
        out[2] = uyvyCr(in[0], in[1], in[2]);
        out[3] = uyvyLuma(in[4], in[5], in[6]);
    }
}

void convertUyvyRowsScalar(const std::uint8_t* rgba, int width, int first_row, int end_row, std::uint8_t* uyvy) {
    for (int y = first_row; y < end_row; ++y)
        convertUyvyPairs(rgba + static_cast<std::size_t>(y) * width * 4, width / 2,
                         uyvy + static_cast<std::size_t>(y) * width * 2);
}

// Eight pixels a step: the same double-precision multiplies and adds in the same order as the
// scalar formulas (no fused multiply-add), so the bytes are identical.
__attribute__((target("avx2"))) inline __m256d channelAsDouble(__m128i pixels, int shift) {
    // Each 32-bit lane is one pixel with red in its lowest byte, so shifts of 0, 8 and 16 pick
    // red, green and blue.
    const __m128i byte = _mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(0xFF));
    return _mm256_cvtepi32_pd(byte);
}

// Computes one component for four pixels. Regrouping the sum could change its rounding, and with
// it a byte compared with the scalar result.
__attribute__((target("avx2"))) inline __m128i weightedSum(__m128i pixels, double kr, double offset, double kb,
                                                            double kg, bool subtract_b, bool subtract_g) {
    const __m256d r = channelAsDouble(pixels, 0);
    const __m256d g = channelAsDouble(pixels, 8);
    const __m256d b = channelAsDouble(pixels, 16);
    __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kr), r), _mm256_set1_pd(offset));
    const __m256d bt = _mm256_mul_pd(_mm256_set1_pd(kb), b);
    sum = subtract_b ? _mm256_sub_pd(sum, bt) : _mm256_add_pd(sum, bt);
    const __m256d gt = _mm256_mul_pd(_mm256_set1_pd(kg), g);
    sum = subtract_g ? _mm256_sub_pd(sum, gt) : _mm256_add_pd(sum, gt);
    // Truncates instead of rounding: white gives a luma of 65.535 + 16 + 24.99 + 128.52 = 235.045,
    // stored as 235.
    return _mm256_cvttpd_epi32(sum);
}

__attribute__((target("avx2"))) void convertUyvyRowsAvx2(const std::uint8_t* rgba, int width, int first_row,
                                                          int end_row, std::uint8_t* uyvy) {
    // Rounded down to whole steps of eight: a width of 1924 gives 1920 here and leaves 4 pixels
    // for the pair converter.
    const int vector_pixels = width / 8 * 8;
    for (int y = first_row; y < end_row; ++y) {
        const std::uint8_t* in = rgba + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* out = uyvy + static_cast<std::size_t>(y) * width * 2;
        for (int x = 0; x < vector_pixels; x += 8) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4 + 16));
            // Picks lanes 0 and 2 of both halves, which are pixels 0, 2, 4 and 6: the left ones of
            // the four pairs.
            const __m128i left = _mm_castps_si128(
                _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i y_lo = weightedSum(lo, 0.257, 16.0, 0.098, 0.504, false, false);
            const __m128i y_hi = weightedSum(hi, 0.257, 16.0, 0.098, 0.504, false, false);
            const __m128i cb = weightedSum(left, -0.148, 128.0, 0.439, 0.291, false, true);
            const __m128i cr = weightedSum(left, 0.439, 128.0, 0.071, 0.368, true, true);
            // Saturating packs clamp to 0..255 after the truncation.
            const __m128i luma = _mm_packus_epi16(_mm_packs_epi32(y_lo, y_hi), _mm_setzero_si128());
            const __m128i chroma = _mm_packus_epi16(_mm_packs_epi32(cb, cr), _mm_setzero_si128());
            // chroma bytes: cb0..cb3 cr0..cr3 -> cb0 cr0 cb1 cr1 ...
            const __m128i interleaved = _mm_shuffle_epi8(
                chroma, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1));
            // Unpacking alternates chroma and luma bytes, giving cb0 y0 cr0 y1 and so on: 16 bytes
            // for 8 pixels.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2), _mm_unpacklo_epi8(interleaved, luma));
        }
        convertUyvyPairs(in + vector_pixels * 4, (width - vector_pixels) / 2, out + vector_pixels * 2);
    }
}

// The AVX2 function may run only on a CPU that has those instructions, so the choice is made at
// run time, once for the process.
ConvertRows uyvyRowConverter() {
    static const ConvertRows chosen = __builtin_cpu_supports("avx2") ? convertUyvyRowsAvx2 : convertUyvyRowsScalar;
    return chosen;
}

// A request of 0 or less means one thread for each usable core, up to 8; a positive request is not
// held to 8. The result is at least 1, even for a height of 0.
int threadCountFor(int requested, int height) {
    int threads = requested > 0 ? requested : std::min(8, usableCores());
    return std::max(1, std::min(threads, height));
}

}  // namespace

void rgbaToUyvy(const std::uint8_t* rgba, int width, int height, std::uint8_t* uyvy, int threads) {
    const ConvertRows convert = uyvyRowConverter();
    const int count = threadCountFor(threads, height);
    if (count == 1) {
        convert(rgba, width, 0, height, uyvy);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(count - 1));
    // Rounded up so that the bands cover all rows: 1080 rows on 7 threads make bands of 155, the
    // last one of 150.
    const int rows_each = (height + count - 1) / count;
    for (int t = 1; t < count; ++t) {
        // Rounding up can use the rows up early: 10 rows on 8 threads make bands of 2, so threads
        // 5 to 7 get the empty range 10 to 10.
        const int first = std::min(height, t * rows_each);
        const int end = std::min(height, first + rows_each);
        workers.emplace_back(convert, rgba, width, first, end, uyvy);
    }
    convert(rgba, width, 0, std::min(height, rows_each), uyvy);
    // The workers use the caller's buffers, so they must finish before the return; destroying an
    // unjoined thread would also end the program.
    for (auto& worker : workers) worker.join();
}

void rgbaToP216(const std::uint8_t* rgba, int width, int height, std::uint8_t* p216) {
    const std::size_t plane_values = static_cast<std::size_t>(width) * height;
    // The index counts 16-bit values, not bytes; the low byte goes first whatever the machine's
    // own byte order.
    auto put = [p216](std::size_t index, std::uint16_t value) {
        p216[index * 2] = static_cast<std::uint8_t>(value & 0xFF);
        p216[index * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    for (std::size_t i = 0; i < plane_values; i += 2) {
        const std::uint8_t* left = rgba + i * 4;
        const std::uint8_t* right = left + 4;
        put(i, p216Luma(left[0], left[1], left[2]));
        put(i + 1, p216Luma(right[0], right[1], right[2]));
        // Chroma starts right after the luma plane, at value 2073600 (byte 4147200) for 1920x1080,
        // and its Cb, Cr pairs advance in step with the luma pairs.
        put(plane_values + i, p216Cb(left[0], left[1], left[2]));
        put(plane_values + i + 1, p216Cr(left[0], left[1], left[2]));
    }
}

}  // namespace patternfeed
