#include "codec/jpeg_slices.h"

#include "codec/uyvy_planes.h"

#include <algorithm>
#include <utility>
#include <csetjmp>
#include <cstring>
#include <jpeglib.h>
#include <turbojpeg.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rvx::codec {
namespace {

// libjpeg codes whole blocks: luma rows of 16 samples wide (two chroma blocks), 8 lines deep.
constexpr int kBlockLines = 8;
constexpr int kLumaBlockWidth = 16;
// The chroma planes, at half the luma's samples across and seen less sharply, are quantised this
// much coarser than the standard tables would for the quality; the bits go to luma.
constexpr double kChromaCoarser = 1.2;
// The standard chroma table (ITU-T T.81 K.2), in natural order.
constexpr unsigned int kChromaTable[DCTSIZE2] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

struct SlicePlanes {
    Bytes y, u, v;
    int stride = 0;  // of luma; chroma has half
    void resize(int width, int rows) {
        stride = (width + kLumaBlockWidth - 1) / kLumaBlockWidth * kLumaBlockWidth;
        y.resize(static_cast<std::size_t>(stride) * rows);
        u.resize(static_cast<std::size_t>(stride / 2) * rows);
        v.resize(static_cast<std::size_t>(stride / 2) * rows);
    }
    std::uint8_t* row(int plane, int r) {
        if (plane == 0) return y.data() + static_cast<std::size_t>(r) * stride;
        return (plane == 1 ? u : v).data() + static_cast<std::size_t>(r) * (stride / 2);
    }
};

// (a + 2b + c) / 4 of three lines into `out`, as avg(avg(a, c), b): within one of the exact value.
void blendLines(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int width, std::uint8_t* out) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        const __m128i outer = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_avg_epu8(outer, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))));
    }
#endif
    for (; x < width; ++x) out[x] = static_cast<std::uint8_t>(((a[x] + c[x] + 1) / 2 + b[x] + 1) / 2);
}

// [1 2 1] / 4 across and down a plane, edges repeated.
void smoothPlane(std::uint8_t* plane, int width, int rows, int stride, Bytes& scratch) {
    const auto line_bytes = static_cast<std::size_t>(width);
    scratch.resize(2 * (line_bytes + 2));
    // Across: each line, its edge samples repeated, against itself shifted by one.
    std::uint8_t* padded = scratch.data();
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* line = plane + static_cast<std::size_t>(r) * stride;
        padded[0] = line[0];
        std::memcpy(padded + 1, line, line_bytes);
        padded[width + 1] = line[width - 1];
        blendLines(padded, padded + 1, padded + 2, width, line);
    }
    // Down: each line from the unsmoothed lines above and below it.
    std::uint8_t* above = scratch.data();
    std::uint8_t* current = scratch.data() + line_bytes + 2;
    std::memcpy(above, plane, line_bytes);
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* line = plane + static_cast<std::size_t>(r) * stride;
        std::memcpy(current, line, line_bytes);
        const std::uint8_t* below = r + 1 < rows ? line + stride : current;
        blendLines(above, current, below, width, line);
        std::swap(above, current);
    }
}

// libjpeg reports failures by calling error_exit, which must not return: it jumps back here.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
void noMessage(j_common_ptr) {}

// libjpeg's output into a growing Bytes.
struct BytesDestination {
    jpeg_destination_mgr manager;
    Bytes* out;
};

void startOutput(j_compress_ptr info) {
    auto* d = reinterpret_cast<BytesDestination*>(info->dest);
    d->manager.next_output_byte = d->out->data();
    d->manager.free_in_buffer = d->out->size();
}

boolean growOutput(j_compress_ptr info) {
    auto* d = reinterpret_cast<BytesDestination*>(info->dest);
    const std::size_t used = d->out->size();
    d->out->resize(used * 2);
    d->manager.next_output_byte = d->out->data() + used;
    d->manager.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void endOutput(j_compress_ptr info) {
    auto* d = reinterpret_cast<BytesDestination*>(info->dest);
    d->out->resize(d->out->size() - d->manager.free_in_buffer);
}

struct Compressor {
    jpeg_compress_struct info{};
    ErrorJump error{};
    BytesDestination destination{};
    Compressor() {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = jumpOnError;
        error.manager.output_message = noMessage;
        jpeg_create_compress(&info);
        destination.manager.init_destination = startOutput;
        destination.manager.empty_output_buffer = growOutput;
        destination.manager.term_destination = endOutput;
        info.dest = &destination.manager;
    }
    ~Compressor() { jpeg_destroy_compress(&info); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// Codes the planes; kept apart from the caller so that nothing with a destructor lives between
// the setjmp and a jump to it.
bool compressPlanes(Compressor& c, SlicePlanes& planes, int width, int rows, int quality, Bytes& out) {
    jpeg_compress_struct& info = c.info;
    c.destination.out = &out;
    if (setjmp(c.error.jump)) {
        jpeg_abort_compress(&info);
        return false;
    }
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(rows);
    info.input_components = 3;
    info.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_add_quant_table(&info, 1, kChromaTable, static_cast<int>(jpeg_quality_scaling(quality) * kChromaCoarser),
                         TRUE);
    info.raw_data_in = TRUE;
    // The standard Huffman tables are the decoder's default (as in Motion JPEG): marked as sent,
    // they stay out of the slice, 420 bytes less; the quantisation tables go in. No JFIF marker:
    // the slice's layout is the wire format's.
    for (int i = 0; i < 2; ++i) {
        info.dc_huff_tbl_ptrs[i]->sent_table = TRUE;
        info.ac_huff_tbl_ptrs[i]->sent_table = TRUE;
    }
    info.write_JFIF_header = FALSE;
    info.dct_method = JDCT_ISLOW;
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 1;
    for (int i = 1; i < 3; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&info, FALSE);
    JSAMPROW lines[3][kBlockLines];
    JSAMPARRAY blocks[3] = {lines[0], lines[1], lines[2]};
    for (int r = 0; r < rows; r += kBlockLines) {
        // Lines past the slice's end repeat its last one.
        for (int i = 0; i < kBlockLines; ++i) {
            for (int plane = 0; plane < 3; ++plane) lines[plane][i] = planes.row(plane, std::min(rows - 1, r + i));
        }
        jpeg_write_raw_data(&info, blocks, kBlockLines);
    }
    jpeg_finish_compress(&info);
    return true;
}

// A handle whose header reading failed keeps the half-read header and refuses every later slice
// (TurboJPEG does not reset it), so a failed slice gets the thread a fresh handle.
struct TurboDecompressor {
    tjhandle handle = tjInitDecompress();
    ~TurboDecompressor() {
        if (handle) tjDestroy(handle);
    }
    void renew() {
        if (handle) tjDestroy(handle);
        handle = tjInitDecompress();
    }
};

}  // namespace

bool encodeJpegSlice(const PictureView& picture, int row0, int rows, JpegSetting setting, Bytes& out) {
    thread_local Compressor compressor;
    thread_local SlicePlanes planes;
    thread_local Bytes scratch;
    const int width = picture.width;
    planes.resize(width, rows);
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* y = planes.row(0, r);
        std::uint8_t* u = planes.row(1, r);
        std::uint8_t* v = planes.row(2, r);
        splitUyvyRow(rowOf(picture, 0, row0 + r), width, y, u, v);
        // Whole blocks: the samples past the width repeat the last one.
        std::fill(y + width, y + planes.stride, y[width - 1]);
        std::fill(u + width / 2, u + planes.stride / 2, u[width / 2 - 1]);
        std::fill(v + width / 2, v + planes.stride / 2, v[width / 2 - 1]);
    }
    if (setting.smooth) {
        smoothPlane(planes.y.data(), width, rows, planes.stride, scratch);
        smoothPlane(planes.u.data(), width / 2, rows, planes.stride / 2, scratch);
        smoothPlane(planes.v.data(), width / 2, rows, planes.stride / 2, scratch);
    }
    // A first guess of the size; the destination grows when it is short.
    out.resize(static_cast<std::size_t>(width) * rows + 4096);
    if (!compressPlanes(compressor, planes, width, rows, setting.quality, out)) {
        out.clear();
        return false;
    }
    return true;
}

bool decodeJpegSlice(const std::uint8_t* data, std::size_t size, int width, int rows, std::uint8_t* out,
                     std::size_t out_stride) {
    thread_local TurboDecompressor turbo;
    thread_local SlicePlanes planes;
    int jpeg_width = 0, jpeg_height = 0, subsampling = 0, colourspace = 0;
    if (!turbo.handle) return false;
    if (tjDecompressHeader3(turbo.handle, data, size, &jpeg_width, &jpeg_height, &subsampling, &colourspace) != 0) {
        turbo.renew();
        return false;
    }
    if (jpeg_width != width || jpeg_height != rows || subsampling != TJSAMP_422) return false;
    planes.resize(width, rows);
    unsigned char* targets[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    int strides[3] = {planes.stride, planes.stride / 2, planes.stride / 2};
    if (tjDecompressToYUVPlanes(turbo.handle, data, size, targets, width, strides, rows, TJFLAG_ACCURATEDCT) != 0) {
        turbo.renew();
        return false;
    }
    for (int r = 0; r < rows; ++r) {
        joinUyvyRow(planes.row(0, r), planes.row(1, r), planes.row(2, r), width,
                    out + static_cast<std::size_t>(r) * out_stride);
    }
    return true;
}

}  // namespace rvx::codec
