// Layout conversions on the receiving side (BT.709, limited range), the reduced proxy picture
// for low-bandwidth receivers, and the weaving of two fields into one interlaced frame.
#pragma once

#include "codec/thread_budget.h"
#include "picture/picture.h"
#include "wire/bytes.h"

#include <cstdint>
#include <vector>

namespace rvx {

// The layout a receiver hands out for a picture that arrived as `sent`, under its
// colour-format setting (RVXlib_recv_color_format_e).
std::uint32_t outputFourcc(int color_format, std::uint32_t sent);

// Converts `source` into `target` layout, tightly packed into `out` (tightSize bytes), in bands
// on as many threads as the stream's recent conversions (noted in `threads`) need for a frame
// of `frame_period_s` seconds (0 when unknown).
void convertPicture(const PictureView& source, std::uint32_t target, std::uint8_t* out, codec::ThreadBudget& threads,
                    double frame_period_s);

// A smaller picture (at most 640 pixels wide, by whole-pixel decimation) for low-bandwidth
// receivers; its pixels live in `storage`.
PictureView makeProxy(const PictureView& source, Bytes& storage);

// Interleaves two tightly packed fields of `field_height` lines: field 0 gives the even lines.
void weaveFields(const std::uint8_t* field0, const std::uint8_t* field1, std::uint32_t code, int width,
                 int field_height, std::uint8_t* out);

}  // namespace rvx
