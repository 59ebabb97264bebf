// Turns the cached picture into 32-bit ARGB pixels (0xAARRGGBB, the memory order B G R A) at the
// size the view draws it. UYVY and P216 (read at 8 bits) are limited-range Y'CbCr in the matrix
// of the source's picture (BT.709 for HD, BT.601 for SD); BGRA keeps its alpha so the screen
// background shows through transparent pictures.
//
// A picture drawn smaller than its size is filtered, rows and columns apart: every output pixel
// is a weighted mean of the source pixels within about one output step of its centre (at half
// size, the plain mean of the 2 x 2 it covers), so that fine detail such as a one-pixel line
// grating becomes its mean grey instead of aliasing into bars. Chroma is filtered on its own
// half-width grid. A picture drawn at its own size is converted as it is; UYVY at its own size
// and at half size goes eight pixels at a time through SSE2 code. Enlarging is left to the view,
// which keeps the pixels sharp.
#pragma once

#include <cstdint>
#include <vector>

#include "core/display_cache.h"

namespace feedviewer {

// The Y'CbCr matrix of a source: BT.601 for standard definition (at most 720 x 576), BT.709 for
// anything larger. What arrives may be smaller than the source's picture: a field carries half
// its lines, and a low-bandwidth picture is the sender's decimation by two or more.
bool sourceIsHighDefinition(int arriving_width, int arriving_lines, int frame_format_type, bool low_bandwidth);

// Where the source samples of each output sample lie and how much each weighs (sum 256).
struct FilterTaps {
    int sourceCount = 0;
    int outputCount = 0;
    int tapsPerOutput = 0;
    std::vector<int> first;            // first source sample of each output sample
    std::vector<std::uint16_t> weights;  // tapsPerOutput per output sample

    // The filter from `source_count` samples to `output_count`, its reach set by the larger of
    // one output step and `minimum_half_width` source samples.
    void build(int source_count, int output_count, double minimum_half_width);
    bool identity() const { return sourceCount == outputCount; }
};

// The same taps laid out tap by tap, as byte offsets into a row of samples `step` bytes apart.
struct GatherTaps {
    int taps = 0;
    int count = 0;
    std::vector<std::int32_t> offsets;  // [tap][output sample]
    std::vector<std::int32_t> weights;

    void build(const FilterTaps& filter, int step, int offset);
};

class PictureConverter {
public:
    // Writes a width x height image with `destination_stride` bytes per row; width and height are
    // at most the picture's. Filter taps and row buffers are kept between calls and only change
    // when the sizes do.
    void convert(const CachedPicture& picture, std::uint32_t* destination, int width, int height,
                 int destination_stride);

private:
    void prepare(const CachedPicture& picture, int width, int height);
    const std::uint8_t* sourceRow(const CachedPicture& picture, int row, std::vector<std::uint8_t>& scratch) const;
    const std::uint8_t* filteredRow(const CachedPicture& picture, int output_row);
    void convertYcbcrRow(const CachedPicture& picture, const std::uint8_t* row, std::uint32_t* out, int width);
    void convertBgraRow(const std::uint8_t* row, std::uint32_t* out, int width);
    // A UYVY picture at half its width and height (an HD picture in the default window).
    void convertUyvyHalves(const CachedPicture& picture, std::uint32_t* destination, int width, int height,
                           int destination_stride);

    FilterTaps rows_;
    FilterTaps columns_;        // luma and BGRA pixels
    FilterTaps chromaColumns_;  // Cb Cr pairs of 4:2:2 rows
    GatherTaps lumaTaps_, cbTaps_, crTaps_, pixelTaps_;
    std::vector<std::int32_t> columnSums_;
    int preparedLayout_ = -1;
    std::vector<std::uint16_t> sums_;                // a row's weighted sums, before they are scaled back
    std::vector<std::uint8_t> filtered_;             // a filtered row in the source's 8-bit layout
    std::vector<std::vector<std::uint8_t>> scratch_;  // P216 rows read at 8 bits as UYVY, one per tap
    std::vector<std::uint8_t> luma_, cb_, cr_;       // a row's samples at the output width
};

}  // namespace feedviewer
