// Copying a capture into the capture buffer: every byte kept, alpha made opaque when asked, for
// any length and alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/picture_copy.h"

namespace screenfeed {
namespace {

TEST(PictureCopyTest, KeepsColoursAndMakesAlphaOpaqueAtAnyAlignment) {
    // The lengths are whole pixels, 1, 31, 32 and 1025 of them and a full picture, so both short
    // ends and long runs are copied.
    for (const std::size_t length : {std::size_t{4}, std::size_t{124}, std::size_t{128}, std::size_t{4100},
                                     std::size_t{1920 * 1080 * 4}}) {
        for (const std::size_t shift : {0, 4, 8, 20}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, shifted by " + std::to_string(shift));
            std::vector<std::uint8_t> source(length);
            // Only indexes equal to 8 modulo 256 give 0xff (8 * 31 + 7 = 255), and none of them is
            // an alpha position, so every opaque alpha byte has to come from the copy.
            for (std::size_t i = 0; i < length; ++i) source[i] = static_cast<std::uint8_t>(i * 31 + 7);
            // The 64 spare bytes leave room for the largest shift, 20, and for the 0xee byte
            // checked after the end.
            std::vector<std::uint8_t> opaque(length + 64, 0xee), plain(length + 64, 0xee);
            copyPicture(source.data(), length, true, opaque.data() + shift);
            copyPicture(source.data(), length, false, plain.data() + shift);
            for (std::size_t i = 0; i < length; ++i) {
                ASSERT_EQ(opaque[shift + i], i % 4 == 3 ? 0xff : source[i]) << i;
                ASSERT_EQ(plain[shift + i], source[i]) << i;
            }
            ASSERT_EQ(opaque[shift + length], 0xee) << "nothing written past the end";
        }
    }
}

}  // namespace
}  // namespace screenfeed
