// Picture coding on the wire: raw lines, JPEG slices from planar 8-bit 4:2:2 (UYVY), and
// lossless zstd slices (BGRA with alpha, 16-bit P216). Slices are coded on as many threads of the
// worker pool as the stream's frame rate needs.
#pragma once

#include "codec/jpeg_slices.h"
#include "codec/rate_control.h"
#include "codec/thread_budget.h"
#include "picture/picture.h"
#include "wire/messages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rvx::codec {

// The compressed codec that suits a layout.
wire::VideoCodec compressedCodecFor(std::uint32_t fourcc);

// Codec quality 1..100 (the configuration's) to the highest JPEG quality used; frames that
// would exceed the quality's bit-rate budget get a lower one.
int jpegQualityFor(int codec_quality);

// Copies the picture's lines to `out`, tightly packed (tightSize bytes), on the calling thread:
// memory bandwidth bounds the copy, and more threads only cost more CPU.
void copyPicture(const PictureView& picture, std::uint8_t* out);

// Codes the pictures of one stream (one picture size at a time).
class PictureEncoder {
public:
    // Appends the codec data of the picture to `out`. `frame_period_s` (0 when unknown) sets the
    // threads the slices may take.
    void encode(const PictureView& picture, wire::VideoCodec codec, int codec_quality, double frame_period_s,
                Bytes& out);
    // What the last JPEG frame was coded at.
    JpegSetting lastJpegSetting() const { return last_setting_; }

private:
    void encodeJpeg(const PictureView& picture, int codec_quality, double frame_period_s);
    void encodeSlices(const PictureView& picture, wire::VideoCodec codec, JpegSetting setting, double frame_period_s);

    RateControl rate_;
    ThreadBudget threads_;
    std::vector<Bytes> slices_;
    int slice_rows_ = 0;
    JpegSetting last_setting_;
};

// Decodes the pictures of one stream.
class PictureDecoder {
public:
    // Decodes codec data into `out`, tightly packed (tightSize bytes). False with a reason on data
    // that does not decode to exactly this picture.
    bool decode(wire::VideoCodec codec, const std::uint8_t* data, std::size_t size, std::uint32_t fourcc, int width,
                int height, double frame_period_s, std::uint8_t* out, std::string& error);

private:
    ThreadBudget threads_;
};

}  // namespace rvx::codec
