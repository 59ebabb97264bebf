// The UYVY line split and join of the JPEG path: every byte in its plane, for widths that end
// inside and outside the sixteen-pair steps, and back again unchanged.
#include "codec/uyvy_planes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace rvx::codec {
namespace {

TEST(UyvyPlanes, SplitPutsEveryByteInItsPlaneAndJoinRestoresTheLine) {
    for (const int width : {2, 30, 32, 34, 64, 66, 1920, 1922}) {
        SCOPED_TRACE(width);
        std::vector<std::uint8_t> line(2 * static_cast<std::size_t>(width));
        for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
        // One byte more in each plane: nothing may be written beyond the line.
        std::vector<std::uint8_t> y(width + 1, 0xee), u(width / 2 + 1, 0xee), v(width / 2 + 1, 0xee);
        splitUyvyRow(line.data(), width, y.data(), u.data(), v.data());
        for (int x = 0; x < width / 2; ++x) {
            ASSERT_EQ(u[x], line[4 * x]) << x;
            ASSERT_EQ(y[2 * x], line[4 * x + 1]) << x;
            ASSERT_EQ(v[x], line[4 * x + 2]) << x;
            ASSERT_EQ(y[2 * x + 1], line[4 * x + 3]) << x;
        }
        EXPECT_EQ(y[width], 0xee);
        EXPECT_EQ(u[width / 2], 0xee);
        EXPECT_EQ(v[width / 2], 0xee);

        std::vector<std::uint8_t> joined(line.size() + 1, 0xee);
        joinUyvyRow(y.data(), u.data(), v.data(), width, joined.data());
        EXPECT_TRUE(std::equal(line.begin(), line.end(), joined.begin()));
        EXPECT_EQ(joined.back(), 0xee);
    }
}

}  // namespace
}  // namespace rvx::codec
