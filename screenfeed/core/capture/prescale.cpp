#include "capture/prescale.h"

#include <immintrin.h>

#include <cstddef>

namespace screenfeed {

namespace {

// The per-pixel formulas. The sums stay within 32 bits and an arithmetic shift floors them.
inline std::uint8_t lumaOf(int b, int g, int r) { return static_cast<std::uint8_t>(((16 * b + 157 * g + 47 * r) >> 8) + 16); }
inline std::uint8_t blueDifferenceOf(int b, int g, int r) {
    return static_cast<std::uint8_t>(((112 * b - 87 * g - 26 * r) >> 8) + 128);
}
inline std::uint8_t redDifferenceOf(int b, int g, int r) {
    return static_cast<std::uint8_t>(((112 * r - 102 * g - 10 * b) >> 8) + 128);
}

// One output pair from source pixels p0 and p1 (B, G, R, A each).
inline void writePair(const std::uint8_t* p0, const std::uint8_t* p1, std::uint8_t* out) {
    out[0] = blueDifferenceOf(p0[0], p0[1], p0[2]);
    out[1] = lumaOf(p0[0], p0[1], p0[2]);
    out[2] = redDifferenceOf(p1[0], p1[1], p1[2]);
    out[3] = lumaOf(p1[0], p1[1], p1[2]);
}

// The source row that output row y comes from: rows 0, 1, 4, 5, 8, 9, ...
inline int sourceRowOf(int y) { return (y / 2) * 4 + (y % 2); }

// Eight output pixels from sixteen source pixels. Every product and sum fits 16 bits: luma sums
// reach 56100 (unsigned), the colour differences stay within -28815..28560 (signed), so 16-bit
// lanes give the 32-bit formulas' bytes exactly; the arithmetic shift floors as they do.
inline void writeEightPixels(const std::uint8_t* source, std::uint8_t* out) {
    const __m128i* in = reinterpret_cast<const __m128i*>(source);
    // Pixels 0 and 2 of every four: the used ones, eight of them in two registers.
    const __m128i a = _mm_shuffle_epi32(_mm_loadu_si128(in + 0), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i b = _mm_shuffle_epi32(_mm_loadu_si128(in + 1), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i c = _mm_shuffle_epi32(_mm_loadu_si128(in + 2), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i d = _mm_shuffle_epi32(_mm_loadu_si128(in + 3), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i low = _mm_unpacklo_epi64(a, b);
    const __m128i high = _mm_unpacklo_epi64(c, d);
    const __m128i byte_mask = _mm_set1_epi32(0xff);
    const __m128i blue = _mm_packs_epi32(_mm_and_si128(low, byte_mask), _mm_and_si128(high, byte_mask));
    const __m128i green = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, 8), byte_mask),
                                          _mm_and_si128(_mm_srli_epi32(high, 8), byte_mask));
    const __m128i red = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, 16), byte_mask),
                                        _mm_and_si128(_mm_srli_epi32(high, 16), byte_mask));

    const __m128i luma_sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(blue, _mm_set1_epi16(16)), _mm_mullo_epi16(green, _mm_set1_epi16(157))),
        _mm_mullo_epi16(red, _mm_set1_epi16(47)));
    const __m128i luma = _mm_add_epi16(_mm_srli_epi16(luma_sum, 8), _mm_set1_epi16(16));

    // Even lanes carry U of the pair's first pixel, odd lanes V of its second.
    const __m128i blue_weight = _mm_setr_epi16(112, -10, 112, -10, 112, -10, 112, -10);
    const __m128i green_weight = _mm_setr_epi16(-87, -102, -87, -102, -87, -102, -87, -102);
    const __m128i red_weight = _mm_setr_epi16(-26, 112, -26, 112, -26, 112, -26, 112);
    const __m128i chroma_sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(blue, blue_weight), _mm_mullo_epi16(green, green_weight)),
        _mm_mullo_epi16(red, red_weight));
    const __m128i chroma = _mm_add_epi16(_mm_srai_epi16(chroma_sum, 8), _mm_set1_epi16(128));

    // Each 16-bit lane becomes the byte pair (chroma, luma): U Y0 V Y1 in memory order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(chroma, _mm_slli_epi16(luma, 8)));
}


// Sixteen output pixels from thirty-two source pixels: the same lanes as writeEightPixels, twice as
// wide. The in-lane packing leaves the output pairs of the two halves interleaved; one permute puts
// them in order.
__attribute__((target("avx2"))) inline __m256i sixteenPixels(const std::uint8_t* source) {
    const __m256i* in = reinterpret_cast<const __m256i*>(source);
    const __m256i a = _mm256_shuffle_epi32(_mm256_loadu_si256(in + 0), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i b = _mm256_shuffle_epi32(_mm256_loadu_si256(in + 1), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i c = _mm256_shuffle_epi32(_mm256_loadu_si256(in + 2), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i d = _mm256_shuffle_epi32(_mm256_loadu_si256(in + 3), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i low = _mm256_unpacklo_epi64(a, b);
    const __m256i high = _mm256_unpacklo_epi64(c, d);
    const __m256i byte_mask = _mm256_set1_epi32(0xff);
    const __m256i blue = _mm256_packs_epi32(_mm256_and_si256(low, byte_mask), _mm256_and_si256(high, byte_mask));
    const __m256i green = _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(low, 8), byte_mask),
                                             _mm256_and_si256(_mm256_srli_epi32(high, 8), byte_mask));
    const __m256i red = _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(low, 16), byte_mask),
                                           _mm256_and_si256(_mm256_srli_epi32(high, 16), byte_mask));
    const __m256i luma_sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(blue, _mm256_set1_epi16(16)),
                                                               _mm256_mullo_epi16(green, _mm256_set1_epi16(157))),
                                              _mm256_mullo_epi16(red, _mm256_set1_epi16(47)));
    const __m256i luma = _mm256_add_epi16(_mm256_srli_epi16(luma_sum, 8), _mm256_set1_epi16(16));
    const __m256i blue_weight = _mm256_set1_epi32(static_cast<int>((0xfff6u << 16) | 112u));                 // 112, -10
    const __m256i green_weight = _mm256_set1_epi32(static_cast<int>((0xff9au << 16) | (0xffa9u & 0xffff)));  // -87, -102
    const __m256i red_weight = _mm256_set1_epi32(static_cast<int>((112u << 16) | 0xffe6u));                  // -26, 112
    const __m256i chroma_sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(blue, blue_weight), _mm256_mullo_epi16(green, green_weight)),
        _mm256_mullo_epi16(red, red_weight));
    const __m256i chroma = _mm256_add_epi16(_mm256_srai_epi16(chroma_sum, 8), _mm256_set1_epi16(128));
    const __m256i pairs = _mm256_or_si256(chroma, _mm256_slli_epi16(luma, 8));
    return _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// One output row. The frame buffer is not read again before the sender takes it, so its rows go
// out with streaming stores (once the row is 32-byte aligned) instead of evicting the source from
// the cache, and the next source row used is fetched a row ahead: memory is the bound (the pass
// reads every byte of the rows it uses), and the skipped rows between are never fetched.
__attribute__((target("avx2"))) void writeRowWide(const std::uint8_t* in, const std::uint8_t* next_in,
                                                 std::uint8_t* out, int pairs) {
    int pair = 0;
    for (; pair < pairs && pair < 8 && reinterpret_cast<std::uintptr_t>(out + pair * 4) % 32 != 0; ++pair)
        writePair(in + pair * 16, in + pair * 16 + 8, out + pair * 4);
    const bool aligned = reinterpret_cast<std::uintptr_t>(out + pair * 4) % 32 == 0;
    for (; pair + 8 <= pairs; pair += 8) {
        const std::uint8_t* block = in + pair * 16;
        _mm_prefetch(reinterpret_cast<const char*>(next_in + pair * 16), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next_in + pair * 16 + 64), _MM_HINT_T0);
        __m256i* target = reinterpret_cast<__m256i*>(out + pair * 4);
        if (aligned)
            _mm256_stream_si256(target, sixteenPixels(block));
        else
            _mm256_storeu_si256(target, sixteenPixels(block));
    }
    for (; pair + 4 <= pairs; pair += 4) writeEightPixels(in + pair * 16, out + pair * 4);
    for (; pair < pairs; ++pair) writePair(in + pair * 16, in + pair * 16 + 8, out + pair * 4);
}

void writeRow(const std::uint8_t* in, const std::uint8_t*, std::uint8_t* out, int pairs) {
    int pair = 0;
    for (; pair + 4 <= pairs; pair += 4) writeEightPixels(in + pair * 16, out + pair * 4);
    for (; pair < pairs; ++pair) writePair(in + pair * 16, in + pair * 16 + 8, out + pair * 4);
}

}  // namespace

void prescaleToUYVY(const std::uint8_t* source, int source_width, int source_height, std::uint8_t* destination) {
    const int width = source_width / 2;
    const int height = source_height / 2;
    const int pairs = width / 2;
    const std::size_t source_row_bytes = static_cast<std::size_t>(source_width) * 4;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 2;
    const auto write = __builtin_cpu_supports("avx2") ? &writeRowWide : &writeRow;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source + static_cast<std::size_t>(sourceRowOf(y)) * source_row_bytes;
        const std::uint8_t* next_in =
            y + 1 < height ? source + static_cast<std::size_t>(sourceRowOf(y + 1)) * source_row_bytes : in;
        write(in, next_in, destination + static_cast<std::size_t>(y) * row_bytes, pairs);
    }
    _mm_sfence();
}

void prescaleToUYVYPerPixel(const std::uint8_t* source, int source_width, int source_height,
                            std::uint8_t* destination) {
    const int width = source_width / 2;
    const int height = source_height / 2;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source + static_cast<std::size_t>(sourceRowOf(y)) * source_width * 4;
        std::uint8_t* out = destination + static_cast<std::size_t>(y) * width * 2;
        for (int x = 0; x + 1 < width; x += 2) writePair(in + 2 * x * 4, in + (2 * x + 2) * 4, out + x * 2);
    }
}

}  // namespace screenfeed
