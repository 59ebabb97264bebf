// The bit-rate budget that the configured codec quality stands for, and the JPEG quality of each
// frame that keeps a stream within it: pictures that code small (graphics, bars) get the full
// quality, pictures of grain or noise a coarser one instead of a multiple of the bit rate.
#pragma once

#include "codec/jpeg_slices.h"

#include <cstddef>

namespace rvx::codec {

// Bits a pixel that codec quality 1..100 allows a frame: 0.3 at 1 to 1.8 at 100.
double budgetBitsPerPixel(int codec_quality);
// The bytes one frame of this size may take.
std::size_t frameBudgetBytes(int codec_quality, int width, int height);

// One stream's choice of JPEG quality, frame after frame, from the sizes its last frames came to.
class RateControl {
public:
    // The setting for the next frame, at most JPEG quality `ceiling`.
    JpegSetting nextSetting(int ceiling) const;
    // Notes that a frame coded at `setting` took `bytes` against `budget`.
    void record(JpegSetting setting, std::size_t bytes, std::size_t budget);

private:
    // libjpeg's quantisation scale in percent (quality 50 is 100, quality 1 is 5000; smoothing
    // counts as a scale beyond), 0 before the first frame.
    double scale_ = 0;
};

}  // namespace rvx::codec
