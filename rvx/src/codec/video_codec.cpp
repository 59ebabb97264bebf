/*
 * Turns pictures into packet data and back, either as tight raw lines or as horizontal slices
 * coded independently, so that several threads can share a frame. The encoder sets the slice
 * height and buffers, has its ThreadBudget fill the buffers, then joins them behind a table of
 * sizes. JPEG frames may repeat the slice stage with coarser settings to meet a byte budget; zstd
 * frames pass once. The decoder checks codec and table first, then lets the slices write their own
 * rows of the output. An encoder's slices and rate state are unlocked members, so its encode calls
 * must not overlap.
 */
#include "codec/video_codec.h"

#include "codec/jpeg_slices.h"
#include "wire/byte_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <zstd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rvx::codec {
namespace {

constexpr int kTargetSlices = 8;
constexpr int kZstdLevel = 1;
// Codings of one frame at most: the last at the coarsest setting, for a frame that the rate
// control's guesses still leave over its budget.
constexpr int kMaxJpegAttempts = 4;

// Slice height: a multiple of the JPEG 4:2:2 block height (8 lines), about kTargetSlices slices.
int sliceRowsFor(int height) {
    // Both divisions round up: 1080 lines give 135, then 136 rows, so seven full slices and a last
    // one of 128. A height of 10 gives 2, then 8 rows, and two slices.
    const int rows = (height + kTargetSlices - 1) / kTargetSlices;
    return std::max(8, (rows + 7) / 8 * 8);
}

// Copies that write around the caches: the copy's target (a slot of a shared ring, or a packet)
// is read next by another thread, often on another core, so loading its lines into this core's
// caches first (as plain stores do) only doubles the memory traffic. Small copies go through
// memcpy.
void streamCopy(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
#if defined(__SSE2__)
    constexpr std::size_t kStreamFrom = 64 * 1024;
    if (bytes >= kStreamFrom) {
        // Streamed stores fault on a target that is not 16-byte aligned, so plain bytes lead up to
        // the boundary: an address ending in hex 5 needs 11. The source may stay unaligned, as it
        // is read with loadu.
        const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16;
        std::memcpy(to, from, head);
        to += head;
        from += head;
        bytes -= head;
        for (; bytes >= 64; bytes -= 64, to += 64, from += 64) {
            const auto* source = reinterpret_cast<const __m128i*>(from);
            const __m128i a = _mm_loadu_si128(source), b = _mm_loadu_si128(source + 1);
            const __m128i c = _mm_loadu_si128(source + 2), d = _mm_loadu_si128(source + 3);
            auto* target = reinterpret_cast<__m128i*>(to);
            _mm_stream_si128(target, a);
            _mm_stream_si128(target + 1, b);
            _mm_stream_si128(target + 2, c);
            _mm_stream_si128(target + 3, d);
        }
    }
#endif
    // Copies the tail of at most 63 bytes after a streamed run, or the whole of a small copy.
    std::memcpy(to, from, bytes);
}

// Orders the streamed stores before whatever tells another thread that the copy is there.
void finishStreamCopies() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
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
    // Slices of one frame are coded on several threads at once and a zstd context serves one call
    // at a time, so each thread keeps its own, along with the raw buffer, from frame to frame.
    thread_local std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    thread_local Bytes raw;
    gatherRows(picture, row0, rows, raw);
    out.resize(ZSTD_compressBound(raw.size()));
    const auto size = ZSTD_compressCCtx(context.get(), out.data(), out.size(), raw.data(), raw.size(), kZstdLevel);
    // An error code is a huge size_t, so it must not reach resize as a length; a failed slice is
    // left empty instead.
    out.resize(ZSTD_isError(size) ? 0 : size);
}

bool decodeZstdSlice(const std::uint8_t* data, std::size_t size, std::uint32_t fourcc, int width, int height,
                     int row0, int rows, std::uint8_t* out) {
    thread_local std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    thread_local Bytes raw;
    const std::size_t line = rowBytes(fourcc, width);
    const std::size_t expected = line * rows * planeCount(fourcc);
    const auto content = ZSTD_getFrameContentSize(data, size);
    // The size claimed in the frame header is compared before the buffer is sized, so the data
    // cannot dictate an allocation. zstd's markers for an unknown or unreadable size are huge
    // values and fail here too.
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
    // Integer arithmetic maps 1 to 50, 50 to 72 and 100 to 95; a quality of 0 counts as 1.
    return 50 + std::clamp(codec_quality, 1, 100) * 45 / 100;
}

void copyPicture(const PictureView& picture, std::uint8_t* out) {
    const std::size_t line = rowBytes(picture.fourcc, picture.width);
    const int planes = planeCount(picture.fourcc);
    // Rows without padding are copied as one run, which relies on the planes following each other
    // directly in memory.
    if (static_cast<std::size_t>(picture.stride) == line) {
        streamCopy(out, picture.data, line * picture.height * planes);
    } else {
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < picture.height; ++y, out += line) streamCopy(out, rowOf(picture, plane, y), line);
        }
    }
    finishStreamCopies();
}

// Reads slice_rows_ and the length of slices_, which encode must have set for this picture. Each
// piece fills its own entry of slices_.
void PictureEncoder::encodeSlices(const PictureView& picture, wire::VideoCodec codec, JpegSetting setting,
                                  double frame_period_s) {
    threads_.run(static_cast<int>(slices_.size()), frame_period_s, [&](int i) {
        const int row0 = i * slice_rows_;
        const int rows = std::min(slice_rows_, picture.height - row0);
        if (codec == wire::VideoCodec::jpeg422) {
            encodeJpegSlice(picture, row0, rows, setting, slices_[i]);
        } else {
            encodeZstdSlice(picture, row0, rows, slices_[i]);
        }
    });
}

void PictureEncoder::encodeJpeg(const PictureView& picture, int codec_quality, double frame_period_s) {
    const int ceiling = jpegQualityFor(codec_quality);
    const std::size_t budget = frameBudgetBytes(codec_quality, picture.width, picture.height);
    JpegSetting setting = rate_.nextSetting(ceiling);
    for (int attempt = 1;; ++attempt) {
        encodeSlices(picture, wire::VideoCodec::jpeg422, setting, frame_period_s);
        std::size_t bytes = 0;
        for (const auto& s : slices_) bytes += s.size();
        rate_.record(setting, bytes, budget);
        // A smooth setting is accepted whatever its size, and so is the last attempt; a frame can
        // therefore leave here over its budget.
        if (bytes <= budget || setting.smooth || attempt == kMaxJpegAttempts) break;
        const JpegSetting guess = rate_.nextSetting(ceiling);
        if (attempt + 1 == kMaxJpegAttempts) {
            setting = {1, true};
        } else if (guess.smooth || guess.quality < setting.quality) {
            setting = guess;
        } else {
            // The guess is no coarser than the setting that just failed, so the quality is stepped
            // down by hand: after a failure at 60, a guess of 62 becomes 59.
            setting.quality = std::max(1, setting.quality - 1);
        }
    }
    last_setting_ = setting;
}

void PictureEncoder::encode(const PictureView& picture, wire::VideoCodec codec, int codec_quality,
                            double frame_period_s, Bytes& out) {
    if (codec == wire::VideoCodec::raw) {
        const std::size_t start = out.size();
        // The pointer is taken after resize, which may move the buffer; `start` keeps what the
        // caller already had in `out`.
        out.resize(start + tightSize(picture.fourcc, picture.width, picture.height));
        copyPicture(picture, out.data() + start);
        return;
    }
    slice_rows_ = sliceRowsFor(picture.height);
    slices_.resize(static_cast<std::size_t>((picture.height + slice_rows_ - 1) / slice_rows_));
    if (codec == wire::VideoCodec::jpeg422) {
        encodeJpeg(picture, codec_quality, frame_period_s);
    } else {
        encodeSlices(picture, codec, {}, frame_period_s);
    }
    // The slices can only be joined once all sizes are known. Eight slices give a header of ten
    // 32-bit words, 40 bytes, before the first slice's data.
    wire::ByteWriter w(out);
    w.u32(static_cast<std::uint32_t>(slice_rows_));
    w.u32(static_cast<std::uint32_t>(slices_.size()));
    for (const auto& s : slices_) w.u32(static_cast<std::uint32_t>(s.size()));
    for (const auto& s : slices_) w.bytes(s.data(), s.size());
}

bool PictureDecoder::decode(wire::VideoCodec codec, const std::uint8_t* data, std::size_t size, std::uint32_t fourcc,
                            int width, int height, double frame_period_s, std::uint8_t* out, std::string& error) {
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
    // JPEG 4:2:2 blocks are 8 lines high, so a slice other than the last has to end on a block
    // boundary.
    if (codec == wire::VideoCodec::jpeg422 && table->slice_rows % 8 != 0) {
        error = "bad JPEG slice height";
        return false;
    }
    std::atomic<bool> ok{true};
    const std::size_t line = rowBytes(fourcc, width);
    threads_.run(static_cast<int>(table->slices.size()), frame_period_s, [&](int i) {
        const int row0 = i * table->slice_rows;
        const int rows = std::min(table->slice_rows, height - row0);
        const auto [slice, slice_size] = table->slices[i];
        const bool decoded = codec == wire::VideoCodec::jpeg422
                                 ? decodeJpegSlice(slice, slice_size, width, rows, out + line * row0, line)
                                 : decodeZstdSlice(slice, slice_size, fourcc, width, height, row0, rows, out);
        // The flag only ever goes from true to false, so the order in which threads finish does
        // not matter. The other slices still run, and after a failure `out` may be partly written.
        if (!decoded) ok = false;
    });
    if (!ok) error = "a picture slice does not decode";
    return ok;
}

}  // namespace rvx::codec
