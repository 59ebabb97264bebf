// Float samples to signed 16 bits for the output queues.
#pragma once

#include <cstdint>

namespace feedviewer {

// The direct path keeps a soft knee above full scale: 1.0 is 29490, 2.0 is 29854. Values beyond
// the 16-bit range (about ±10) are held at its ends.
std::int16_t directSampleValue(float value);

// The reconstruction path scales by 32767; values beyond ±1.0 are held at the ends.
std::int16_t reconstructedSampleValue(float value);

}  // namespace feedviewer
