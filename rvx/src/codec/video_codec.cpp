#include "codec/video_codec.h"

#include "codec/parallel.h"
#include "codec/uyvy_planes.h"
#include "wire/byte_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <turbojpeg.h>
#include <zstd.h>

namespace rvx::codec {
namespace {

constexpr int kTargetSlices = 16;
constexpr int kZstdLevel = 1;
constexpr int kRawCopyBands = 4;

// Slice height: a multiple of the JPEG 4:2:2 block height (8 lines), about kTargetSlices slices.
int sliceRowsFor(int height) {
    const int rows = (height + kTargetSlices - 1) / kTargetSlices;
    return std::max(8, (rows + 7) / 8 * 8);
}

struct TurboHandle {
    tjhandle handle;
    explicit TurboHandle(bool compress) : handle(compress ? tjInitCompress() : tjInitDecompress()) {}
    ~TurboHandle() {
        if (handle) tjDestroy(handle);
    }
};

struct SlicePlanes {
    Bytes y, u, v;
    void resize(int width, int rows) {
        y.resize(static_cast<std::size_t>(width) * rows);
        u.resize(static_cast<std::size_t>(width / 2) * rows);
        v.resize(static_cast<std::size_t>(width / 2) * rows);
    }
};

void encodeJpegSlice(const PictureView& picture, int row0, int rows, int quality, Bytes& out) {
    thread_local TurboHandle turbo(true);
    thread_local SlicePlanes planes;
    const int width = picture.width;
    const int half = width / 2;
    planes.resize(width, rows);
    for (int r = 0; r < rows; ++r) {
        splitUyvyRow(rowOf(picture, 0, row0 + r), width, planes.y.data() + static_cast<std::size_t>(r) * width,
                     planes.u.data() + static_cast<std::size_t>(r) * half,
                     planes.v.data() + static_cast<std::size_t>(r) * half);
    }
    out.resize(tjBufSize(width, rows, TJSAMP_422));
    const unsigned char* sources[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    if (tjCompressFromYUVPlanes(turbo.handle, sources, width, nullptr, rows, TJSAMP_422, &buffer, &size, quality,
                                TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
        out.clear();
        return;
    }
    out.resize(size);
}

bool decodeJpegSlice(const std::uint8_t* data, std::size_t size, int width, int rows, std::uint8_t* out,
                     std::size_t out_stride) {
    thread_local TurboHandle turbo(false);
    thread_local SlicePlanes planes;
    int jpeg_width = 0, jpeg_height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(turbo.handle, data, size, &jpeg_width, &jpeg_height, &subsampling, &colourspace) != 0 ||
        jpeg_width != width || jpeg_height != rows || subsampling != TJSAMP_422) {
        return false;
    }
    planes.resize(width, rows);
    unsigned char* targets[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    if (tjDecompressToYUVPlanes(turbo.handle, data, size, targets, width, nullptr, rows, TJFLAG_FASTDCT) != 0) {
        return false;
    }
    const int half = width / 2;
    for (int r = 0; r < rows; ++r) {
        joinUyvyRow(planes.y.data() + static_cast<std::size_t>(r) * width,
                    planes.u.data() + static_cast<std::size_t>(r) * half,
                    planes.v.data() + static_cast<std::size_t>(r) * half, width,
                    out + static_cast<std::size_t>(r) * out_stride);
    }
    return true;
}

// The raw bytes of rows [row0, row0 + rows) of every plane, one plane after the other.
void gatherRows(const PictureView& picture, int row0, int rows, Bytes& out) {
    const std::size_t line = rowBytes(picture.fourcc, picture.width);
    out.resize(line * rows * planeCount(picture.fourcc));
    std::uint8_t* dst = out.data();
    for (int plane = 0; plane < planeCount(picture.fourcc); ++plane) {
        for (int r = 0; r < rows; ++r, dst += line) std::memcpy(dst, rowOf(picture, plane, row0 + r), line);
    }
}

void encodeZstdSlice(const PictureView& picture, int row0, int rows, Bytes& out) {
    thread_local std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    thread_local Bytes raw;
    gatherRows(picture, row0, rows, raw);
    out.resize(ZSTD_compressBound(raw.size()));
    const auto size = ZSTD_compressCCtx(context.get(), out.data(), out.size(), raw.data(), raw.size(), kZstdLevel);
    out.resize(ZSTD_isError(size) ? 0 : size);
}

bool decodeZstdSlice(const std::uint8_t* data, std::size_t size, std::uint32_t fourcc, int width, int height,
                     int row0, int rows, std::uint8_t* out) {
    thread_local std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    thread_local Bytes raw;
    const std::size_t line = rowBytes(fourcc, width);
    const std::size_t expected = line * rows * planeCount(fourcc);
    const auto content = ZSTD_getFrameContentSize(data, size);
    if (content != expected) return false;
    raw.resize(expected);
    const auto got = ZSTD_decompressDCtx(context.get(), raw.data(), raw.size(), data, size);
    if (ZSTD_isError(got) || got != expected) return false;
    const std::uint8_t* src = raw.data();
    for (int plane = 0; plane < planeCount(fourcc); ++plane) {
        std::uint8_t* dst = out + (static_cast<std::size_t>(plane) * height + row0) * line;
        std::memcpy(dst, src, line * rows);
        src += line * rows;
    }
    return true;
}

}  // namespace

wire::VideoCodec compressedCodecFor(std::uint32_t fourcc) {
    return fourcc == kFourccUyvy ? wire::VideoCodec::jpeg422 : wire::VideoCodec::zstd;
}

int jpegQualityFor(int codec_quality) {
    return 50 + std::clamp(codec_quality, 1, 100) * 45 / 100;
}

void copyPicture(const PictureView& picture, std::uint8_t* out) {
    const std::size_t line = rowBytes(picture.fourcc, picture.width);
    // Bands of lines on the worker pool: one core alone does not reach the memory bandwidth.
    const int planes = planeCount(picture.fourcc);
    const int bands = picture.height >= 64 ? kRawCopyBands : 1;
    const int band_rows = (picture.height + bands - 1) / bands;
    parallelFor(planes * bands, [&](int i) {
        const int plane = i / bands;
        const int y0 = std::min(picture.height, (i % bands) * band_rows);
        const int y1 = std::min(picture.height, y0 + band_rows);
        std::uint8_t* target = out + (static_cast<std::size_t>(plane) * picture.height + y0) * line;
        if (static_cast<std::size_t>(picture.stride) == line) {
            std::memcpy(target, rowOf(picture, plane, y0), line * (y1 - y0));
            return;
        }
        for (int y = y0; y < y1; ++y, target += line) std::memcpy(target, rowOf(picture, plane, y), line);
    });
}

void encodePicture(const PictureView& picture, wire::VideoCodec codec, int codec_quality,
                   Bytes& out) {
    if (codec == wire::VideoCodec::raw) {
        const std::size_t start = out.size();
        out.resize(start + tightSize(picture.fourcc, picture.width, picture.height));
        copyPicture(picture, out.data() + start);
        return;
    }
    const int slice_rows = sliceRowsFor(picture.height);
    const int count = (picture.height + slice_rows - 1) / slice_rows;
    std::vector<Bytes> slices(count);
    const int quality = jpegQualityFor(codec_quality);
    parallelFor(count, [&](int i) {
        const int row0 = i * slice_rows;
        const int rows = std::min(slice_rows, picture.height - row0);
        if (codec == wire::VideoCodec::jpeg422) {
            encodeJpegSlice(picture, row0, rows, quality, slices[i]);
        } else {
            encodeZstdSlice(picture, row0, rows, slices[i]);
        }
    });
    wire::ByteWriter w(out);
    w.u32(static_cast<std::uint32_t>(slice_rows));
    w.u32(static_cast<std::uint32_t>(count));
    for (const auto& s : slices) w.u32(static_cast<std::uint32_t>(s.size()));
    for (const auto& s : slices) w.bytes(s.data(), s.size());
}

bool decodePicture(wire::VideoCodec codec, const std::uint8_t* data, std::size_t size, std::uint32_t fourcc,
                   int width, int height, std::uint8_t* out, std::string& error) {
    if (codec == wire::VideoCodec::raw) {
        if (size != tightSize(fourcc, width, height)) {
            error = "raw picture of the wrong size";
            return false;
        }
        std::memcpy(out, data, size);
        return true;
    }
    if (codec != compressedCodecFor(fourcc)) {
        error = "codec does not fit the picture layout";
        return false;
    }
    const auto table = wire::parseSlices(data, size, height, error);
    if (!table) return false;
    if (codec == wire::VideoCodec::jpeg422 && table->slice_rows % 8 != 0) {
        error = "bad JPEG slice height";
        return false;
    }
    std::atomic<bool> ok{true};
    const std::size_t line = rowBytes(fourcc, width);
    parallelFor(static_cast<int>(table->slices.size()), [&](int i) {
        const int row0 = i * table->slice_rows;
        const int rows = std::min(table->slice_rows, height - row0);
        const auto [slice, slice_size] = table->slices[i];
        const bool decoded = codec == wire::VideoCodec::jpeg422
                                 ? decodeJpegSlice(slice, slice_size, width, rows, out + line * row0, line)
                                 : decodeZstdSlice(slice, slice_size, fourcc, width, height, row0, rows, out);
        if (!decoded) ok = false;
    });
    if (!ok) error = "a picture slice does not decode";
    return ok;
}

}  // namespace rvx::codec
