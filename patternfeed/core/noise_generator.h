// The pseudo-random sequence behind the noise pictures and the noise sound: a 64-bit linear
// congruential generator giving 31-bit values (0 to 2^31 - 1), the same sequence on every
// machine. It can skip ahead in O(log n) steps, so noise frames can be drawn in parallel and
// still follow one sequence.
#pragma once

#include <cstdint>

namespace patternfeed {

class NoiseGenerator {
public:
    explicit NoiseGenerator(std::uint64_t seed = 1) : state_(seed) {}

    std::uint32_t next() {
        state_ = state_ * kMultiplier + kIncrement;
        return static_cast<std::uint32_t>(state_ >> 33);
    }

    // Moves on as if next() had been called `count` times.
    void discard(std::uint64_t count) {
        std::uint64_t multiplier = kMultiplier, increment = kIncrement;
        std::uint64_t total_multiplier = 1, total_increment = 0;
        for (; count > 0; count >>= 1) {
            if (count & 1) {
                total_multiplier *= multiplier;
                total_increment = total_increment * multiplier + increment;
            }
            increment = (multiplier + 1) * increment;
            multiplier *= multiplier;
        }
        state_ = state_ * total_multiplier + total_increment;
    }

private:
    static constexpr std::uint64_t kMultiplier = 6364136223846793005ull;
    static constexpr std::uint64_t kIncrement = 1442695040888963407ull;
    std::uint64_t state_;
};

}  // namespace patternfeed
