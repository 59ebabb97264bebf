/*
 * Turns rows of UYVY, BGRA and P216 pictures into the layout an application asked for, shrinks
 * pictures by decimation and weaves two fields into one frame. outputFourcc picks the target, then
 * convertPicture either copies plane by plane or splits the rows into bands that write disjoint
 * parts of one output buffer. Sources are read through their stride, while the buffers filled here
 * are tightly packed. No state is kept between calls; callers size the output buffers beforehand,
 * except that makeProxy resizes its storage itself.
 */
#include "picture/convert.h"

#include "RVXlib.h"

#include <algorithm>
#include <cstring>

namespace rvx {
namespace {

constexpr int kBands = 8;
constexpr int kProxyMaxWidth = 640;

inline std::uint8_t clamp8(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// BT.709 limited range, 16.16 fixed point.
void uyvyRowToBgra(const std::uint8_t* src, int width, std::uint8_t* dst) {
    // One step writes two pixels that share Cb and Cr, so `width` must be even here: an odd one
    // would write a pixel past the row.
    for (int x = 0; x < width; x += 2, src += 4, dst += 8) {
        const int u = src[0] - 128, v = src[2] - 128;
        const int r_off = 117504 * v;
        const int g_off = -13954 * u - 34903 * v;
        const int b_off = 138453 * u;
        for (int i = 0; i < 2; ++i) {
            // Adding 32768, half of 65536, makes the shift round to nearest. Luma 235 gives 219 *
            // 76309 + 32768 = 16744439, which shifts down to 255; luma 16 gives 0.
            const int y = 76309 * (src[1 + 2 * i] - 16) + 32768;
            dst[4 * i + 0] = clamp8((y + b_off) >> 16);
            dst[4 * i + 1] = clamp8((y + g_off) >> 16);
            dst[4 * i + 2] = clamp8((y + r_off) >> 16);
            dst[4 * i + 3] = 255;
        }
    }
}

void bgraRowToUyvy(const std::uint8_t* src, int width, std::uint8_t* dst) {
    for (int x = 0; x < width; x += 2, src += 8, dst += 4) {
        int u_sum = 0, v_sum = 0;
        for (int i = 0; i < 2; ++i) {
            const int b = src[4 * i], g = src[4 * i + 1], r = src[4 * i + 2];
            dst[1 + 2 * i] = clamp8(((11966 * r + 40254 * g + 4064 * b + 32768) >> 16) + 16);
            // The weights of each chroma sum add up to zero, so a grey pixel adds nothing and ends
            // at 128. Both pixels are summed and halved below, which averages the pair's chroma.
            u_sum += -6596 * r - 22189 * g + 28785 * b;
            v_sum += 28785 * r - 26145 * g - 2640 * b;
        }
        dst[0] = clamp8(((u_sum / 2 + 32768) >> 16) + 128);
        dst[2] = clamp8(((v_sum / 2 + 32768) >> 16) + 128);
    }
}

void p216RowToUyvy(const std::uint8_t* luma, const std::uint8_t* chroma, int width, std::uint8_t* dst) {
    const auto* y = reinterpret_cast<const std::uint16_t*>(luma);
    const auto* c = reinterpret_cast<const std::uint16_t*>(chroma);
    for (int x = 0; x < width; x += 2, dst += 4) {
        // Rounds 16 bits to 8. For 65535 the sum shifts down to 256, which would wrap to 0 in a
        // byte without the min. One Cb Cr pair serves two pixels, so x and x + 1 index Cb and Cr.
        dst[0] = static_cast<std::uint8_t>(std::min(255, (c[x] + 128) >> 8));
        dst[1] = static_cast<std::uint8_t>(std::min(255, (y[x] + 128) >> 8));
        dst[2] = static_cast<std::uint8_t>(std::min(255, (c[x + 1] + 128) >> 8));
        dst[3] = static_cast<std::uint8_t>(std::min(255, (y[x + 1] + 128) >> 8));
    }
}

void convertRows(const PictureView& source, std::uint32_t target, std::uint8_t* out, int y0, int y1) {
    const int width = source.width;
    const std::size_t out_line = rowBytes(target, width);
    // One UYVY row, reused for each line of the band. It is local to the call, so bands on
    // different threads do not share it.
    Bytes scratch(source.fourcc == kFourccP216 && target == kFourccBgra ? width * 2 : 0);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* dst = out + out_line * y;
        const std::uint8_t* src = rowOf(source, 0, y);
        if (source.fourcc == kFourccUyvy && target == kFourccBgra) {
            uyvyRowToBgra(src, width, dst);
        } else if (source.fourcc == kFourccBgra && target == kFourccUyvy) {
            bgraRowToUyvy(src, width, dst);
        } else if (source.fourcc == kFourccP216 && target == kFourccUyvy) {
            p216RowToUyvy(src, rowOf(source, 1, y), width, dst);
        } else if (source.fourcc == kFourccP216 && target == kFourccBgra) {
            p216RowToUyvy(src, rowOf(source, 1, y), width, scratch.data());
            uyvyRowToBgra(scratch.data(), width, dst);
        }
    }
}

}  // namespace

std::uint32_t outputFourcc(int color_format, std::uint32_t sent) {
    switch (color_format) {
    case RVXlib_recv_color_format_BGRA:
        return kFourccBgra;
    case RVXlib_recv_color_format_UYVY:
        return kFourccUyvy;
    case RVXlib_recv_color_format_best:
        return sent;
    default:  // RVXlib_recv_color_format_UYVY_BGRA
        // P216 becomes UYVY here as well; only BGRA keeps its layout, and with it its alpha.
        return sent == kFourccBgra ? kFourccBgra : kFourccUyvy;
    }
}

void convertPicture(const PictureView& source, std::uint32_t target, std::uint8_t* out, codec::ThreadBudget& threads,
                    double frame_period_s) {
    if (source.fourcc == target) {
        const std::size_t line = rowBytes(target, source.width);
        for (int plane = 0; plane < planeCount(target); ++plane) {
            for (int y = 0; y < source.height; ++y) {
                std::memcpy(out + (static_cast<std::size_t>(plane) * source.height + y) * line,
                            rowOf(source, plane, y), line);
            }
        }
        return;
    }
    // Rounded up so that eight bands cover the rows: 1080 lines give bands of 135. With 10 lines a
    // band is 2, so bands 5 to 7 start at 10 and the min calls make them empty.
    const int band = (source.height + kBands - 1) / kBands;
    threads.run(kBands, frame_period_s, [&](int i) {
        convertRows(source, target, out, std::min(source.height, i * band),
                    std::min(source.height, (i + 1) * band));
    });
}

PictureView makeProxy(const PictureView& source, Bytes& storage) {
    // At least 2, so a picture already narrower than the limit shrinks too. A width of 1920 gives
    // (1920 + 639) / 640 = 3, hence 640 pixels.
    const int factor = std::max(2, (source.width + kProxyMaxWidth - 1) / kProxyMaxWidth);
    const int width = source.width / factor / 2 * 2;
    const int height = source.height / factor;
    // Too small to shrink: the returned view then points at the source's own pixels, not at
    // `storage`, and lives only as long as they do.
    if (width < 2 || height < 1) return source;
    PictureView proxy{width, height, source.fourcc, nullptr, static_cast<int>(rowBytes(source.fourcc, width))};
    storage.resize(tightSize(source.fourcc, width, height));
    std::uint8_t* dst = storage.data();
    for (int plane = 0; plane < planeCount(source.fourcc); ++plane) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = rowOf(source, plane, y * factor);
            if (source.fourcc == kFourccBgra) {
                for (int x = 0; x < width; ++x, dst += 4) std::memcpy(dst, src + 4 * x * factor, 4);
            } else if (source.fourcc == kFourccUyvy) {
                // Each output pair takes its two lumas and the chroma of the first one's source pair.
                for (int x = 0; x < width; x += 2, dst += 4) {
                    // With factor 3 and x = 2, a is 6 and b is 9: a is the first luma of pair 3
                    // (byte 13), b the second luma of pair 4 (byte 19).
                    const int a = x * factor, b = (x + 1) * factor;
                    const std::uint8_t* pair = src + (a / 2) * 4;
                    dst[0] = pair[0];
                    dst[1] = src[(a / 2) * 4 + 1 + 2 * (a % 2)];
                    dst[2] = pair[2];
                    dst[3] = src[(b / 2) * 4 + 1 + 2 * (b % 2)];
                }
            } else {
                // P216: luma samples by 2 bytes; chroma by Cb Cr pairs of 4 bytes.
                for (int x = 0; x < width; x += 2, dst += 4) {
                    if (plane == 0) {
                        std::memcpy(dst, src + 2 * (x * factor), 2);
                        std::memcpy(dst + 2, src + 2 * ((x + 1) * factor), 2);
                    } else {
                        std::memcpy(dst, src + 4 * (x * factor / 2), 4);
                    }
                }
            }
        }
    }
    proxy.data = storage.data();
    return proxy;
}

void weaveFields(const std::uint8_t* field0, const std::uint8_t* field1, std::uint32_t code, int width,
                 int field_height, std::uint8_t* out) {
    const std::size_t line = rowBytes(code, width);
    for (int plane = 0; plane < planeCount(code); ++plane) {
        // Where the plane starts within a field. The woven planes are twice as tall, so the output
        // offset is doubled: for P216 at 1920 by 540, chroma starts at 2073600 in a field and at
        // 4147200 in the frame.
        const std::size_t in_plane = line * field_height * plane;
        std::uint8_t* dst = out + in_plane * 2;
        for (int y = 0; y < field_height; ++y) {
            std::memcpy(dst + line * (2 * y), field0 + in_plane + line * y, line);
            std::memcpy(dst + line * (2 * y + 1), field1 + in_plane + line * y, line);
        }
    }
}

}  // namespace rvx
