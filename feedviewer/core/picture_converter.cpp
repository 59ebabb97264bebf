#include "core/picture_converter.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// A UYVY row at its own width: each Cb Y0 Cr Y1 group gives two pixels that share their chroma.
RVX_VECTOR_CLONES
void convertUyvyPairs(const YuvCoefficients& k, const std::uint8_t* __restrict row, std::uint32_t* __restrict out,
                      int pairs) {
    const YuvCoefficients c = k;
    for (int p = 0; p < pairs; ++p) {
        const std::uint8_t* group = row + 4 * p;
        const int blue = group[0] - 128;
        const int red = group[2] - 128;
        const int redTerm = c.redFromCr * red;
        const int greenTerm = c.greenFromCb * blue + c.greenFromCr * red;
        const int blueTerm = c.blueFromCb * blue;
        const int luma0 = (group[1] - 16) * c.luma + kRounding;
        const int luma1 = (group[3] - 16) * c.luma + kRounding;
        out[2 * p] = opaquePixel(luma0, redTerm, greenTerm, blueTerm);
        out[2 * p + 1] = opaquePixel(luma1, redTerm, greenTerm, blueTerm);
    }
}

// A UYVY row at half its width, the common case of an HD picture in the default window: the
// first pixel of each group.
RVX_VECTOR_CLONES
void convertUyvyHalf(const YuvCoefficients& k, const std::uint8_t* __restrict row, std::uint32_t* __restrict out,
                     int count) {
    const YuvCoefficients c = k;
    for (int x = 0; x < count; ++x) {
        const std::uint8_t* group = row + 4 * x;
        const int blue = group[0] - 128;
        const int red = group[2] - 128;
        const int luma = (group[1] - 16) * c.luma + kRounding;
        out[x] = opaquePixel(luma, c.redFromCr * red, c.greenFromCb * blue + c.greenFromCr * red, c.blueFromCb * blue);
    }
}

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
            if (width == picture.width && width % 2 == 0)
                convertUyvyPairs(coefficients, row, out, width / 2);
            else if (picture.width == 2 * width)
                convertUyvyHalf(coefficients, row, out, width);
            else  // Cb in the first byte of each pair's word, Cr in the third.
                convertRow(coefficients, row, row, 0, 16, pairWords_.data(), lumaShifts_.data(), out, width);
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
