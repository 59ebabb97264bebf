// The pseudo-random sequence behind the noise pictures and the noise sound: a 64-bit linear
// congruential generator giving 31-bit values (0 to 2^31 - 1). Fast enough for 150 frames of
// per-pixel noise, and the same sequence on every machine.
#pragma once

#include <cstdint>

namespace patternfeed {

class NoiseGenerator {
public:
    explicit NoiseGenerator(std::uint64_t seed = 1) : state_(seed) {}

    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }

private:
    std::uint64_t state_;
};

}  // namespace patternfeed
