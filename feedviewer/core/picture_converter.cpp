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

const YuvCoefficients& coefficientsFor(bool high_definition) { return high_definition ? kBt709 : kBt601; }

inline std::uint32_t toChannel(int fixed) { return static_cast<std::uint32_t>(std::clamp(fixed >> kFractionBits, 0, 255)); }

inline std::uint32_t opaquePixel(int luma, int red, int green, int blue) {
    return 0xFF000000u | toChannel(luma + red) << 16 | toChannel(luma + green) << 8 | toChannel(luma + blue);
}

#if defined(__SSE2__)
// Eight pixels at a time in 16-bit lanes, for a UYVY row at its own width. Terms are kept in 1/64 units:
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

const LaneWeights kLaneBt709 = makeLaneWeights(0.2126, 0.0722);
const LaneWeights kLaneBt601 = makeLaneWeights(0.299, 0.114);

const LaneWeights& laneWeightsFor(bool high_definition) { return high_definition ? kLaneBt709 : kLaneBt601; }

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

// A UYVY picture at half its width and height, two rows at a time: each output pixel is the mean
// of the 2 x 2 source pixels it covers, their pair's chroma the mean of the two rows'. Returns the
// pixels done (a multiple of eight).
int convertUyvyHalfBoth(const LaneWeights& w, const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t* out,
                        int count) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const auto byteOf = [&lowByte](__m128i first, __m128i second, int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, shift), lowByte),
                               _mm_and_si128(_mm_srli_epi32(second, shift), lowByte));
    };
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const auto load = [&](int offset) {
            return _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 4 * x + offset)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 4 * x + offset)));
        };
        const __m128i first = load(0);  // Cb Y0 Cr Y1 of four source pairs, the rows averaged
        const __m128i second = load(16);
        const __m128i luma = _mm_avg_epu16(byteOf(first, second, 8), byteOf(first, second, 24));
        storeEightPixels(w, luma, byteOf(first, second, 0), byteOf(first, second, 16), out + x);
    }
    return x;
}
#endif

// Y'CbCr samples side by side to pixels.
RVX_VECTOR_CLONES
void convertSamples(const YuvCoefficients& k, const std::uint8_t* __restrict luma, const std::uint8_t* __restrict cb,
                    const std::uint8_t* __restrict cr, std::uint32_t* __restrict out, int count) {
    const YuvCoefficients c = k;
    for (int x = 0; x < count; ++x) {
        const int y = (static_cast<int>(luma[x]) - 16) * c.luma + kRounding;
        const int blue = static_cast<int>(cb[x]) - 128;
        const int red = static_cast<int>(cr[x]) - 128;
        out[x] = opaquePixel(y, c.redFromCr * red, c.greenFromCb * blue + c.greenFromCr * red, c.blueFromCb * blue);
    }
}

// One row of weighted sums: sums[i] += weight x row[i].
RVX_VECTOR_CLONES
void accumulateRow(std::uint16_t* __restrict sums, const std::uint8_t* __restrict row, std::uint16_t weight,
                   std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + weight * row[i]);
}

RVX_VECTOR_CLONES
void scaleBack(std::uint8_t* __restrict out, const std::uint16_t* __restrict sums, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((sums[i] + 128) >> 8);
}

// 32-bit words read from byte buffers; little-endian, so the first byte is the lowest. Rows that
// are read so end at least three bytes before their buffer does.
using Word = std::uint32_t __attribute__((may_alias, aligned(1)));
static_assert(std::endian::native == std::endian::little);

inline std::uint32_t wordAt(const std::uint8_t* bytes, int offset) { return *reinterpret_cast<const Word*>(bytes + offset); }

// out[x] = the weighted mean of the bytes at row + offsets[t][x] over the taps t. Tap by tap
// across the whole row, so that each pass is one gather, multiply and add per output sample.
RVX_VECTOR_CLONES
void filterBytes(const GatherTaps& taps, const std::uint8_t* __restrict row, std::int32_t* __restrict sums,
                 std::uint8_t* __restrict out) {
    const int count = taps.count;
    for (int x = 0; x < count; ++x) sums[x] = 128;
    for (int t = 0; t < taps.taps; ++t) {
        const std::int32_t* __restrict offsets = taps.offsets.data() + static_cast<std::size_t>(t) * count;
        const std::int32_t* __restrict weights = taps.weights.data() + static_cast<std::size_t>(t) * count;
        for (int x = 0; x < count; ++x) sums[x] += weights[x] * static_cast<std::int32_t>(wordAt(row, offsets[x]) & 0xFF);
    }
    for (int x = 0; x < count; ++x) out[x] = static_cast<std::uint8_t>(sums[x] >> 8);
}

// The same for whole BGRA pixels, their four channels alike.
RVX_VECTOR_CLONES
void filterPixels(const GatherTaps& taps, const std::uint8_t* __restrict row, std::int32_t* __restrict sums,
                  std::uint32_t* __restrict out) {
    const int count = taps.count;
    for (int i = 0; i < 4 * count; ++i) sums[i] = 128;
    for (int t = 0; t < taps.taps; ++t) {
        const std::int32_t* __restrict offsets = taps.offsets.data() + static_cast<std::size_t>(t) * count;
        const std::int32_t* __restrict weights = taps.weights.data() + static_cast<std::size_t>(t) * count;
        for (int x = 0; x < count; ++x) {
            const std::uint32_t pixel = wordAt(row, offsets[x]);
            const std::int32_t w = weights[x];
            sums[x] += w * static_cast<std::int32_t>(pixel & 0xFF);
            sums[count + x] += w * static_cast<std::int32_t>(pixel >> 8 & 0xFF);
            sums[2 * count + x] += w * static_cast<std::int32_t>(pixel >> 16 & 0xFF);
            sums[3 * count + x] += w * static_cast<std::int32_t>(pixel >> 24);
        }
    }
    for (int x = 0; x < count; ++x)
        out[x] = static_cast<std::uint32_t>(sums[x] >> 8) | static_cast<std::uint32_t>(sums[count + x] >> 8) << 8 |
                 static_cast<std::uint32_t>(sums[2 * count + x] >> 8) << 16 |
                 static_cast<std::uint32_t>(sums[3 * count + x] >> 8) << 24;
}

}  // namespace

bool sourceIsHighDefinition(int arriving_width, int arriving_lines, int frame_format_type, bool low_bandwidth) {
    constexpr int kWidestStandardDefinition = 720;
    constexpr int kTallestStandardDefinition = 576;
    const bool field = frame_format_type == 2 || frame_format_type == 3;
    const int decimation = low_bandwidth ? 2 : 1;  // at least
    return arriving_width * decimation > kWidestStandardDefinition ||
           arriving_lines * (field ? 2 : 1) * decimation > kTallestStandardDefinition;
}

void FilterTaps::build(int source_count, int output_count, double minimum_half_width) {
    sourceCount = source_count;
    outputCount = output_count;
    first.assign(static_cast<std::size_t>(std::max(output_count, 0)), 0);
    if (source_count <= 0 || output_count <= 0) {
        tapsPerOutput = 0;
        weights.clear();
        return;
    }
    if (source_count == output_count) {
        tapsPerOutput = 1;
        for (int i = 0; i < output_count; ++i) first[static_cast<std::size_t>(i)] = i;
        weights.assign(static_cast<std::size_t>(output_count), 256);
        return;
    }
    if (source_count == 2 * output_count) {
        // Half size: the plain mean of the two samples each output sample covers.
        tapsPerOutput = 2;
        for (int i = 0; i < output_count; ++i) first[static_cast<std::size_t>(i)] = 2 * i;
        weights.assign(static_cast<std::size_t>(output_count) * 2, 128);
        return;
    }
    const double step = static_cast<double>(source_count) / output_count;
    const double halfWidth = std::max(step, minimum_half_width);
    // Sample k covers [k, k + 1) of the source; output i is centred at (i + 0.5) steps. The
    // kernel is the triangle smeared over one source sample: the mean of two triangles half a
    // sample either side of the centre. That smear weighs every other sample alike whatever the
    // scale, so that detail at the source's finest pitch (a one-pixel grating) averages to its
    // mean instead of beating with the output grid. Beyond the edges the edge sample stands in.
    const auto centreOf = [step](int i) { return (i + 0.5) * step; };
    const auto triangle = [halfWidth](double distance) { return std::max(0.0, 1.0 - std::abs(distance) / halfWidth); };
    const auto weightOf = [&triangle](int k, double centre) {
        const double distance = k + 0.5 - centre;
        return 0.5 * (triangle(distance - 0.5) + triangle(distance + 0.5));
    };
    const double reachOf = halfWidth + 0.5;
    const auto reach = [&](int i, int& lowest, int& highest) {
        const double centre = centreOf(i);
        lowest = static_cast<int>(std::ceil(centre - reachOf - 0.5));
        highest = static_cast<int>(std::floor(centre + reachOf - 0.5));
        while (lowest < highest && weightOf(lowest, centre) <= 0.0) ++lowest;
        while (highest > lowest && weightOf(highest, centre) <= 0.0) --highest;
    };
    tapsPerOutput = 1;
    for (int i = 0; i < output_count; ++i) {
        int lowest = 0, highest = 0;
        reach(i, lowest, highest);
        const int span = std::clamp(highest, 0, source_count - 1) - std::clamp(lowest, 0, source_count - 1) + 1;
        tapsPerOutput = std::max(tapsPerOutput, span);
    }
    weights.assign(static_cast<std::size_t>(output_count) * static_cast<std::size_t>(tapsPerOutput), 0);
    std::vector<double> raw(static_cast<std::size_t>(tapsPerOutput));
    for (int i = 0; i < output_count; ++i) {
        const double centre = centreOf(i);
        int lowest = 0, highest = 0;
        reach(i, lowest, highest);
        const int base = std::clamp(lowest, 0, source_count - tapsPerOutput);
        std::fill(raw.begin(), raw.end(), 0.0);
        double total = 0.0;
        for (int k = lowest; k <= highest; ++k) {
            const double weight = std::max(weightOf(k, centre), 0.0);
            raw[static_cast<std::size_t>(std::clamp(k, 0, source_count - 1) - base)] += weight;
            total += weight;
        }
        if (total <= 0.0) {  // a centre right between two samples of a narrow filter
            raw[static_cast<std::size_t>(std::clamp(lowest, 0, source_count - 1) - base)] = 1.0;
            total = 1.0;
        }
        first[static_cast<std::size_t>(i)] = base;
        std::uint16_t* out = weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(tapsPerOutput);
        int given = 0;
        int largest = 0;
        for (int t = 0; t < tapsPerOutput; ++t) {
            out[t] = static_cast<std::uint16_t>(std::lround(256.0 * raw[static_cast<std::size_t>(t)] / total));
            given += out[t];
            if (out[t] > out[largest]) largest = t;
        }
        out[largest] = static_cast<std::uint16_t>(out[largest] + 256 - given);  // the sum is exactly 256
    }
}

void GatherTaps::build(const FilterTaps& filter, int step, int offset) {
    taps = filter.tapsPerOutput;
    count = filter.outputCount;
    const std::size_t size = static_cast<std::size_t>(taps) * static_cast<std::size_t>(count);
    offsets.resize(size);
    weights.resize(size);
    for (int x = 0; x < count; ++x)
        for (int t = 0; t < taps; ++t) {
            const std::size_t at = static_cast<std::size_t>(t) * static_cast<std::size_t>(count) + static_cast<std::size_t>(x);
            offsets[at] = (filter.first[static_cast<std::size_t>(x)] + t) * step + offset;
            weights[at] = filter.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(taps) + static_cast<std::size_t>(t)];
        }
}

void PictureConverter::prepare(const CachedPicture& picture, int width, int height) {
    if (rows_.sourceCount != picture.height || rows_.outputCount != height) rows_.build(picture.height, height, 1.0);
    if (columns_.sourceCount != picture.width || columns_.outputCount != width || preparedLayout_ != picture.layout) {
        columns_.build(picture.width, width, 1.0);
        chromaColumns_.build((picture.width + 1) / 2, width, 1.0);
        if (picture.layout == kLayoutBGRA) {
            pixelTaps_.build(columns_, 4, 0);
        } else {
            // 4:2:2 rows: luma every 2 bytes from the second, Cb every 4 from the first, Cr from the third.
            lumaTaps_.build(columns_, 2, 1);
            cbTaps_.build(chromaColumns_, 4, 0);
            crTaps_.build(chromaColumns_, 4, 2);
        }
    }
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * (picture.layout == kLayoutBGRA ? 4 : 2);
    constexpr std::size_t kWordReadSlack = 4;  // a 32-bit read at a row's last byte
    if (preparedLayout_ != picture.layout || filtered_.size() != rowBytes + kWordReadSlack) {
        preparedLayout_ = picture.layout;
        sums_.assign(rowBytes, 0);
        filtered_.assign(rowBytes + kWordReadSlack, 0);
    }
    if (scratch_.size() < static_cast<std::size_t>(rows_.tapsPerOutput)) scratch_.resize(static_cast<std::size_t>(rows_.tapsPerOutput));
    if (picture.layout == kLayoutP216) {
        for (auto& row : scratch_) row.resize(rowBytes + kWordReadSlack);
    }
    const auto samples = static_cast<std::size_t>(width);
    if (luma_.size() != samples) {
        luma_.assign(samples, 0);
        cb_.assign(samples, 0);
        cr_.assign(samples, 0);
        columnSums_.assign(4 * samples, 0);
    }
}

const std::uint8_t* PictureConverter::sourceRow(const CachedPicture& picture, int row,
                                                std::vector<std::uint8_t>& scratch) const {
    const auto width = static_cast<std::size_t>(picture.width);
    const auto offset = static_cast<std::size_t>(row) * width;
    switch (picture.layout) {
    case kLayoutBGRA: return picture.data + offset * 4;
    case kLayoutUYVY: return picture.data + offset * 2;
    default: {
        // P216 read at 8 bits, by the high bytes of its little-endian samples, as a UYVY row.
        const std::uint8_t* luma = picture.data + offset * 2;
        const std::uint8_t* chroma = picture.data + width * static_cast<std::size_t>(picture.height) * 2 + offset * 2;
        std::uint8_t* out = scratch.data();
        for (std::size_t pair = 0; pair < width / 2; ++pair) {
            out[4 * pair] = chroma[4 * pair + 1];
            out[4 * pair + 1] = luma[4 * pair + 1];
            out[4 * pair + 2] = chroma[4 * pair + 3];
            out[4 * pair + 3] = luma[4 * pair + 3];
        }
        return out;
    }
    }
}

const std::uint8_t* PictureConverter::filteredRow(const CachedPicture& picture, int output_row) {
    const int first = rows_.first[static_cast<std::size_t>(output_row)];
    if (rows_.identity()) return sourceRow(picture, first, scratch_[0]);
    std::fill(sums_.begin(), sums_.end(), 0);
    const std::uint16_t* weights =
        rows_.weights.data() + static_cast<std::size_t>(output_row) * static_cast<std::size_t>(rows_.tapsPerOutput);
    for (int t = 0; t < rows_.tapsPerOutput; ++t) {
        if (weights[t] == 0) continue;
        accumulateRow(sums_.data(), sourceRow(picture, first + t, scratch_[static_cast<std::size_t>(t)]), weights[t],
                      sums_.size());
    }
    scaleBack(filtered_.data(), sums_.data(), sums_.size());
    return filtered_.data();
}

void PictureConverter::convertYcbcrRow(const CachedPicture& picture, const std::uint8_t* row, std::uint32_t* out,
                                       int width) {
    int done = 0;
    if (columns_.identity()) {
#if defined(__SSE2__)
        done = convertUyvyWhole(laneWeightsFor(picture.highDefinition), row, out, width);
#endif
        for (int x = done; x < width; ++x) {
            luma_[static_cast<std::size_t>(x)] = row[2 * x + 1];
            cb_[static_cast<std::size_t>(x)] = row[x / 2 * 4];
            cr_[static_cast<std::size_t>(x)] = row[x / 2 * 4 + 2];
        }
    } else {
        filterBytes(lumaTaps_, row, columnSums_.data(), luma_.data());
        filterBytes(cbTaps_, row, columnSums_.data(), cb_.data());
        filterBytes(crTaps_, row, columnSums_.data(), cr_.data());
    }
    convertSamples(coefficientsFor(picture.highDefinition), luma_.data() + done, cb_.data() + done, cr_.data() + done,
                   out + done, width - done);
}

void PictureConverter::convertBgraRow(const std::uint8_t* row, std::uint32_t* out,
                                      int width) {
    if (columns_.identity()) {
        std::memcpy(out, row, static_cast<std::size_t>(width) * 4);
        return;
    }
    filterPixels(pixelTaps_, row, columnSums_.data(), out);
}

#if defined(__SSE2__)
void PictureConverter::convertUyvyHalves(const CachedPicture& picture, std::uint32_t* destination, int width,
                                         int height, int destination_stride) {
    const LaneWeights& lanes = laneWeightsFor(picture.highDefinition);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 2;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* upper = picture.data + static_cast<std::size_t>(2 * y) * rowBytes;
        const std::uint8_t* lower = upper + rowBytes;
        auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(destination) +
                                                     static_cast<std::size_t>(y) * static_cast<std::size_t>(destination_stride));
        const int done = convertUyvyHalfBoth(lanes, upper, lower, out, width);
        for (int x = done; x < width; ++x) {
            const auto mean = [&](std::size_t at) { return static_cast<std::uint8_t>((upper[at] + lower[at] + 1) / 2); };
            const std::size_t pair = static_cast<std::size_t>(x) * 4;
            luma_[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((mean(pair + 1) + mean(pair + 3) + 1) / 2);
            cb_[static_cast<std::size_t>(x)] = mean(pair);
            cr_[static_cast<std::size_t>(x)] = mean(pair + 2);
        }
        convertSamples(coefficientsFor(picture.highDefinition), luma_.data() + done, cb_.data() + done,
                       cr_.data() + done, out + done, width - done);
    }
}
#endif

void PictureConverter::convert(const CachedPicture& picture, std::uint32_t* destination, int width, int height,
                               int destination_stride) {
    if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0) return;
    width = std::min(width, picture.width);
    height = std::min(height, picture.height);
    prepare(picture, width, height);
#if defined(__SSE2__)
    if (picture.layout == kLayoutUYVY && picture.width == 2 * width && picture.height == 2 * height) {
        convertUyvyHalves(picture, destination, width, height, destination_stride);
        return;
    }
#endif
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(destination) +
                                                     static_cast<std::size_t>(y) * static_cast<std::size_t>(destination_stride));
        switch (picture.layout) {
        case kLayoutBGRA: convertBgraRow(filteredRow(picture, y), out, width); break;
        case kLayoutUYVY:
        case kLayoutP216: convertYcbcrRow(picture, filteredRow(picture, y), out, width); break;
        default: std::memset(out, 0, static_cast<std::size_t>(width) * 4); break;
        }
    }
}

}  // namespace feedviewer
