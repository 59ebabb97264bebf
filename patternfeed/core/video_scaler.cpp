/*
 * Resizes packed pictures by two routes: byte copying for an exact doubling, and libswscale for
 * other ratios. The caller picks the route; the target size comes from a table of line counts.
 * Doubling keeps no state, while a scaler owns one context that lives from call to call and is
 * freed with it, so two threads must not share a scaler.
 */
#include "core/video_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

#include "core/engine_settings.h"

namespace patternfeed {

// A code outside the table, negative ones included, makes at() throw. The equal-lines test comes
// first so that a source of unusual width keeps that width.
PictureSize scaleTarget(int source_width, int source_height, int image_size_code) {
    const int lines = kImageSizeLines.at(static_cast<std::size_t>(image_size_code));
    if (lines == source_height) return {source_width, lines};
    switch (lines) {
        case 486:
        case 576: return {720, lines};
        case 720: return {1280, lines};
        case 1080: return {1920, lines};
        default: return {3840, lines};
    }
}

void pixelDouble(const std::uint8_t* source, int width, int height, PixelFormat format, std::uint8_t* target) {
    const std::size_t source_line = static_cast<std::size_t>(width) * bytesPerPixel(format);
    const std::size_t target_line = source_line * 2;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source + y * source_line;
        std::uint8_t* out = target + 2 * y * target_line;
        if (format == PixelFormat::UYVY) {
            // Bytes U Y0 V Y1 become U Y0 V Y0 U Y1 V Y1. Pixels are taken in pairs, so the width
            // must be even.
            for (int pair = 0; pair < width / 2; ++pair, in += 4, out += 8) {
                const std::uint8_t doubled[8] = {in[0], in[1], in[2], in[1], in[0], in[3], in[2], in[3]};
                std::memcpy(out, doubled, 8);
            }
        } else {
            for (int x = 0; x < width; ++x, in += 4, out += 8) {
                std::memcpy(out, in, 4);
                std::memcpy(out + 4, in, 4);
            }
        }
        // Only the even output line is built pixel by pixel; the odd one below is its copy.
        std::memcpy(target + (2 * y + 1) * target_line, target + 2 * y * target_line, target_line);
    }
}

VideoScaler::~VideoScaler() { sws_freeContext(context_); }

bool VideoScaler::scale(const std::uint8_t* source, PictureSize from, PixelFormat format, std::uint8_t* target,
                        PictureSize to) {
    const AVPixelFormat pixel_format = format == PixelFormat::UYVY ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGRA;
    // An unsuitable old context is freed inside this call, so the result must replace the pointer
    // even when it is null.
    context_ = sws_getCachedContext(context_, from.width, from.height, pixel_format, to.width, to.height,
                                    pixel_format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context_) return false;
    const std::uint8_t* const source_planes[] = {source};
    const int source_strides[] = {from.width * bytesPerPixel(format)};
    std::uint8_t* const target_planes[] = {target};
    const int target_strides[] = {to.width * bytesPerPixel(format)};
    return sws_scale(context_, source_planes, source_strides, 0, from.height, target_planes, target_strides) == to.height;
}

}  // namespace patternfeed
