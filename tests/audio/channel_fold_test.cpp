/*
 * Checks how one frame of queue samples lands on a device with more, fewer or equally many
 * channels, by asking foldedSample for each device channel in turn.
 */
#include "channel_fold.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::int16_t> fold(const std::vector<std::int16_t>& frame, int device_channels) {
    std::vector<std::int16_t> device;
    for (int channel = 0; channel < device_channels; ++channel) {
        device.push_back(audio::foldedSample(frame.data(), static_cast<int>(frame.size()), channel, device_channels));
    }
    return device;
}

// Surplus channels wrap round and are summed: on two device channels, 100 + 1000 gives 1100 and
// 200 + 2000 gives 2200. Sums stop at the 16-bit limits, so 30000 + 30000 + 1 becomes 32767.
TEST(ChannelFold, MapsTheQueueChannelsOntoTheDevice) {
    const struct {
        const char* name;
        std::vector<std::int16_t> frame;
        int device_channels;
        std::vector<std::int16_t> expected;
    } cases[] = {
        {"same count", {1, -2}, 2, {1, -2}},
        {"mono to every channel", {7}, 3, {7, 7, 7}},
        {"stereo onto 5.1", {3, 4}, 6, {3, 4, 0, 0, 0, 0}},
        {"four onto stereo", {100, 200, 1000, 2000}, 2, {1100, 2200}},
        {"sums are limited", {30000, -30000, 30000, -30000, 1}, 2, {32767, -32768}},
        {"a walking tone reaches the device", {0, 0, 0, 0, 0, 500, 0, 0, 0}, 2, {0, 500}},
    };
    for (const auto& entry : cases) EXPECT_EQ(fold(entry.frame, entry.device_channels), entry.expected) << entry.name;
}

}  // namespace
