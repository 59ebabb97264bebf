#include "core/picture_converter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace feedviewer {

// The row loops get an AVX2 build beside the baseline one where the compiler can pick between
// them at load time; elsewhere they are built once, for the target.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define RVX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define RVX_VECTOR_CLONES
#endif

namespace {

constexpr int kFractionBits = 16;
constexpr int kRounding = 1 << (kFractionBits - 1);

// Limited-range Y'CbCr to full-range R'G'B', in fixed point with kFractionBits fraction bits.
struct YuvCoefficients {
    int luma;
    int redFromCr;
    int greenFromCb;  // negative
    int greenFromCr;  // negative
    int blueFromCb;
};

constexpr int fixedPoint(double value) { return static_cast<int>(value * (1 << kFractionBits) + (value < 0 ? -0.5 : 0.5)); }

constexpr YuvCoefficients makeCoefficients(double kr, double kb) {
    const double kg = 1.0 - kr - kb;
    const double lumaScale = 255.0 / 219.0;
    const double chromaScale = 255.0 / 224.0;
    return {fixedPoint(lumaScale), fixedPoint(chromaScale * 2.0 * (1.0 - kr)),
            fixedPoint(-chromaScale * 2.0 * (1.0 - kb) * kb / kg), fixedPoint(-chromaScale * 2.0 * (1.0 - kr) * kr / kg),
            fixedPoint(chromaScale * 2.0 * (1.0 - kb))};
}

constexpr YuvCoefficients kBt709 = makeCoefficients(0.2126, 0.0722);
constexpr YuvCoefficients kBt601 = makeCoefficients(0.299, 0.114);

const YuvCoefficients& coefficientsFor(int height) { return height > 576 ? kBt709 : kBt601; }

inline std::uint32_t toChannel(int fixed) { return static_cast<std::uint32_t>(std::clamp(fixed >> kFractionBits, 0, 255)); }

inline std::uint32_t opaquePixel(int luma, int red, int green, int blue) {
    return 0xFF000000u | toChannel(luma + red) << 16 | toChannel(luma + green) << 8 | toChannel(luma + blue);
}

// 32-bit words read from byte buffers; little-endian, so the first byte is the lowest.
using Word = std::uint32_t __attribute__((may_alias, aligned(1)));
static_assert(std::endian::native == std::endian::little);

#if defined(__SSE2__)
// Eight pixels at a time in 16-bit lanes, for the two common cases: a UYVY picture at its own
// width, and at half of it (an HD picture in the default window). Terms are kept in 1/64 units:
// a sample shifted up by 8 bits times a weight of 2^14 units, high half kept, is sample x weight
// x 64. Blue from Cb weighs more than 2, so twice the sample is added apart from the rest.
struct LaneWeights {
    __m128i luma;        // unsigned
    __m128i lumaOffset;  // 16 x the luma weight, less the rounding of the final shift
    __m128i redFromCr;
    __m128i greenFromCb;
    __m128i greenFromCr;
    __m128i blueFromCbAbove2;
};

__m128i laneWeight(double weight) { return _mm_set1_epi16(static_cast<std::int16_t>(std::lround(weight * (1 << 14)))); }

LaneWeights makeLaneWeights(double kr, double kb) {
    const double kg = 1.0 - kr - kb;
    const double lumaScale = 255.0 / 219.0;
    const double chromaScale = 255.0 / 224.0;
    return {_mm_set1_epi16(static_cast<std::int16_t>(std::lround(lumaScale * (1 << 14)))),
            _mm_set1_epi16(static_cast<std::int16_t>(std::lround(16.0 * lumaScale * 64.0) - 32)),
            laneWeight(chromaScale * 2.0 * (1.0 - kr)),
            laneWeight(-chromaScale * 2.0 * (1.0 - kb) * kb / kg),
            laneWeight(-chromaScale * 2.0 * (1.0 - kr) * kr / kg),
            laneWeight(chromaScale * 2.0 * (1.0 - kb) - 2.0)};
}

const LaneWeights& laneWeightsFor(int height) {
    static const LaneWeights bt709 = makeLaneWeights(0.2126, 0.0722);
    static const LaneWeights bt601 = makeLaneWeights(0.299, 0.114);
    return height > 576 ? bt709 : bt601;
}

// Eight pixels from eight Y, Cb and Cr samples (16-bit lanes holding 0 to 255), stored as B G R A.
inline void storeEightPixels(const LaneWeights& w, __m128i y, __m128i cb, __m128i cr, std::uint32_t* out) {
    const __m128i half = _mm_set1_epi16(128);
    const __m128i luma = _mm_sub_epi16(_mm_mulhi_epu16(_mm_slli_epi16(y, 8), w.luma), w.lumaOffset);
    const __m128i blue = _mm_sub_epi16(cb, half);
    const __m128i red = _mm_sub_epi16(cr, half);
    const __m128i blueHigh = _mm_slli_epi16(blue, 8);
    const __m128i redHigh = _mm_slli_epi16(red, 8);
    // Saturating sums: what passes the 16-bit range lies far outside 0..255 and is held there below.
    const __m128i r = _mm_srai_epi16(_mm_adds_epi16(luma, _mm_mulhi_epi16(redHigh, w.redFromCr)), 6);
    const __m128i g = _mm_srai_epi16(
        _mm_adds_epi16(luma, _mm_adds_epi16(_mm_mulhi_epi16(blueHigh, w.greenFromCb), _mm_mulhi_epi16(redHigh, w.greenFromCr))), 6);
    const __m128i b = _mm_srai_epi16(
        _mm_adds_epi16(_mm_adds_epi16(luma, _mm_slli_epi16(blue, 7)), _mm_mulhi_epi16(blueHigh, w.blueFromCbAbove2)), 6);
    const __m128i blueGreen = _mm_packus_epi16(b, g);  // B0..B7 G0..G7, held to 0..255
    const __m128i redAlpha = _mm_packus_epi16(r, _mm_set1_epi16(255));
    const __m128i blueGreenPairs = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
    const __m128i redAlphaPairs = _mm_unpacklo_epi8(redAlpha, _mm_srli_si128(redAlpha, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blueGreenPairs, redAlphaPairs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(blueGreenPairs, redAlphaPairs));
}

// A UYVY row at its own width; returns the pixels done (a multiple of eight).
int convertUyvyWhole(const LaneWeights& w, const std::uint8_t* row, std::uint32_t* out, int count) {
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i groups = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));  // Cb Y0 Cr Y1, four times
        const __m128i chroma = _mm_and_si128(groups, lowBytes);                                 // Cb Cr Cb Cr ...
        const __m128i cb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
        const __m128i cr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
        storeEightPixels(w, _mm_srli_epi16(groups, 8), cb, cr, out + x);
    }
    return x;
}

// A UYVY row at half its width, the first pixel of each group; returns the pixels done.
int convertUyvyHalf(const LaneWeights& w, const std::uint8_t* row, std::uint32_t* out, int count) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const auto byteOf = [&lowByte](__m128i first, __m128i second, int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, shift), lowByte),
                               _mm_and_si128(_mm_srli_epi32(second, shift), lowByte));
    };
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x + 16));
        storeEightPixels(w, byteOf(first, second, 8), byteOf(first, second, 0), byteOf(first, second, 16), out + x);
    }
    return x;
}
#endif

// One output row of a 4:2:2 picture. Output column x takes the 32-bit word at byte offset
// `pairWord[x]` of each row: its luma byte is bits lumaShift[x]..+7 of the luma row's word, its Cb
// and Cr are bits cbShift..+7 and crShift..+7 of the chroma row's word.
RVX_VECTOR_CLONES
void convertRow(const YuvCoefficients& k, const std::uint8_t* __restrict lumaRow, const std::uint8_t* __restrict chromaRow,
                int cbShift, int crShift, const int* __restrict pairWord, const int* __restrict lumaShift,
                std::uint32_t* __restrict out, int count) {
    const YuvCoefficients c = k;
    for (int x = 0; x < count; ++x) {
        const std::uint32_t lumaBits = *reinterpret_cast<const Word*>(lumaRow + pairWord[x]);
        const std::uint32_t chroma = *reinterpret_cast<const Word*>(chromaRow + pairWord[x]);
        const int luma = (static_cast<int>((lumaBits >> lumaShift[x]) & 0xFF) - 16) * c.luma + kRounding;
        const int blue = static_cast<int>((chroma >> cbShift) & 0xFF) - 128;
        const int red = static_cast<int>((chroma >> crShift) & 0xFF) - 128;
        out[x] = opaquePixel(luma, c.redFromCr * red, c.greenFromCb * blue + c.greenFromCr * red, c.blueFromCb * blue);
    }
}

void gatherBgraRow(const std::uint8_t* row, const int* columns, int count, std::uint32_t* out) {
    for (int x = 0; x < count; ++x) std::memcpy(&out[x], row + static_cast<std::size_t>(columns[x]) * 4, 4);
}

}  // namespace

void PictureConverter::sampleColumns(int source_width, int width) {
    if (columnsSourceWidth_ == source_width && sourceColumns_.size() == static_cast<std::size_t>(width)) return;
    columnsSourceWidth_ = source_width;
    sourceColumns_.resize(static_cast<std::size_t>(width));
    pairWords_.resize(static_cast<std::size_t>(width));
    lumaShifts_.resize(static_cast<std::size_t>(width));
    for (std::size_t x = 0; x < sourceColumns_.size(); ++x) {
        const int column = static_cast<int>(static_cast<std::int64_t>(x) * source_width / width);
        sourceColumns_[x] = column;
        // 4:2:2 rows: two bytes a pixel, a 4-byte word per pair of pixels, the luma (or the high
        // byte of 16-bit luma) in its second byte for the first pixel and its fourth for the next.
        pairWords_[x] = column / 2 * 4;
        lumaShifts_[x] = column % 2 == 0 ? 8 : 24;
    }
}

void PictureConverter::convert(const CachedPicture& picture, std::uint32_t* destination, int width, int height,
                               int destination_stride) {
    if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0) return;
    sampleColumns(picture.width, width);
    const YuvCoefficients& coefficients = coefficientsFor(picture.height);
    const std::size_t sourceWidth = static_cast<std::size_t>(picture.width);
    const std::size_t pixels = sourceWidth * static_cast<std::size_t>(picture.height);
    for (int y = 0; y < height; ++y) {
        const std::size_t sourceRow = static_cast<std::size_t>(static_cast<std::int64_t>(y) * picture.height / height);
        auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(destination) +
                                                     static_cast<std::size_t>(y) * static_cast<std::size_t>(destination_stride));
        switch (picture.layout) {
        case kLayoutBGRA: {
            const std::uint8_t* row = picture.data + sourceRow * sourceWidth * 4;
            if (width == picture.width)
                std::memcpy(out, row, sourceWidth * 4);
            else
                gatherBgraRow(row, sourceColumns_.data(), width, out);
            break;
        }
        case kLayoutUYVY: {
            const std::uint8_t* row = picture.data + sourceRow * sourceWidth * 2;
            int done = 0;
#if defined(__SSE2__)
            if (width == picture.width)
                done = convertUyvyWhole(laneWeightsFor(picture.height), row, out, width);
            else if (picture.width == 2 * width)
                done = convertUyvyHalf(laneWeightsFor(picture.height), row, out, width);
#endif
            // The rest, and other sizes: Cb in the first byte of each pair's word, Cr in the third.
            convertRow(coefficients, row, row, 0, 16, pairWords_.data() + done, lumaShifts_.data() + done, out + done,
                       width - done);
            break;
        }
        case kLayoutP216: {
            // Little-endian 16-bit samples, read by their high bytes: Cb in the second byte of each
            // pair's word of the chroma plane, Cr in the fourth.
            const std::uint8_t* lumaRow = picture.data + sourceRow * sourceWidth * 2;
            const std::uint8_t* chromaRow = picture.data + pixels * 2 + sourceRow * sourceWidth * 2;
            convertRow(coefficients, lumaRow, chromaRow, 8, 24, pairWords_.data(), lumaShifts_.data(), out, width);
            break;
        }
        default: std::memset(out, 0, static_cast<std::size_t>(width) * 4); break;
        }
    }
}

}  // namespace feedviewer
