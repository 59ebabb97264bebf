// Where pictures and sound land in a recording: the sender's count-based timecodes of 30000/1001
// and 25 give consecutive frames, lost frames leave gaps, jitter never doubles or cuts, a jumping
// clock carries on, and sound keeps its place beside the pictures.
#include "core/recording/recording_timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace feedviewer;

constexpr std::int64_t kSecond = 10'000'000;
constexpr std::int64_t kOrigin = 17'660'000'000'000'000;  // a wall-clock timecode of 2025

// The SDK stamps frame k at origin + k x 10^7 x D / N, rounded down.
std::int64_t senderTimecode(std::int64_t frame, int n, int d) { return kOrigin + frame * kSecond * d / n; }

TEST(VideoTimeline, ConsecutiveSenderFramesAreConsecutiveAtEveryRate) {
    for (const auto& [n, d] : {std::pair{30000, 1001}, std::pair{60000, 1001}, std::pair{25, 1}, std::pair{24000, 1001},
                               std::pair{50, 1}}) {
        VideoTimeline timeline(senderTimecode(0, n, d), n, d);
        std::int64_t wrong = 0;
        for (std::int64_t k = 0; k < 108'000; ++k)  // an hour at 29.97
            if (timeline.place(senderTimecode(k, n, d)) != k) ++wrong;
        EXPECT_EQ(wrong, 0) << n << "/" << d;
    }
}

struct VideoCase {
    const char* what;
    std::vector<std::int64_t> offsets_100ns;  // from the origin; INT64_MIN: timecode missing
    std::vector<std::int64_t> frames;
};

TEST(VideoTimeline, PlacesEachFrameAfterTheLast) {
    constexpr std::int64_t missing = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t f = 400'000;  // one frame at 25
    const std::vector<VideoCase> cases = {
        {"lost frames leave their places empty", {0, f, 4 * f, 5 * f}, {0, 1, 4, 5}},
        {"jitter of a third of a frame", {0, f + f / 3, 2 * f - f / 3, 3 * f}, {0, 1, 2, 3}},
        {"two stamps in one frame time go to consecutive places", {0, f, f + 10, 3 * f}, {0, 1, 2, 3}},
        {"a frame stamped before the last goes after it", {0, f, 2 * f, f, 3 * f}, {0, 1, 2, 3, 4}},
        {"missing timecodes count on", {0, missing, missing, 3 * f}, {0, 1, 2, 3}},
        {"a clock an hour ahead carries on from here", {0, f, 3600 * kSecond, 3600 * kSecond + f}, {0, 1, 2, 3}},
        {"a clock an hour behind carries on from here", {0, f, -3600 * kSecond, -3600 * kSecond + 2 * f}, {0, 1, 2, 4}},
        {"a gap of 9 s is lost frames", {0, 9 * kSecond}, {0, 225}},
    };
    for (const VideoCase& c : cases) {
        VideoTimeline timeline(kOrigin, 25, 1);
        std::vector<std::int64_t> placed;
        for (std::int64_t offset : c.offsets_100ns) placed.push_back(timeline.place(offset == missing ? 0 : kOrigin + offset));
        EXPECT_EQ(placed, c.frames) << c.what;
    }
}

TEST(VideoTimeline, ALengthIsWholeFramesOfTheRate) {
    EXPECT_EQ(VideoTimeline(kOrigin, 30000, 1001).framesIn(10.0), 300);
    EXPECT_EQ(VideoTimeline(kOrigin, 60, 1).framesIn(2.5), 150);
    EXPECT_EQ(VideoTimeline(kOrigin, 25, 1).framesIn(0.0), 0);
}

struct AudioCase {
    const char* what;
    std::int64_t firstOffset_100ns;  // the first buffer's timecode from the pictures' origin
    std::vector<std::int64_t> steps_100ns;  // each later buffer's timecode from the one before
    std::vector<AudioPlacement> placements;
};

TEST(AudioTimeline, SoundKeepsItsPlaceBesideThePictures) {
    // 960-sample buffers at 48 kHz: 20 ms, 200'000 units.
    constexpr std::int64_t tick = 200'000;
    const std::vector<AudioCase> cases = {
        {"back to back", 0, {tick, tick}, {{0, 0}, {0, 0}, {0, 0}}},
        {"starting 100 ms after the first picture", 1'000'000, {tick}, {{4800, 0}, {0, 0}}},
        {"starting 5 ms before the first picture", -50'000, {tick}, {{0, 240}, {0, 0}}},
        {"a buffer wholly before the first picture", -300'000, {tick, tick}, {{0, 960}, {0, 480}, {0, 0}}},
        {"5 ms of jitter is joined on", 0, {tick + 50'000, tick - 50'000}, {{0, 0}, {0, 0}, {0, 0}}},
        {"a lost buffer is silence", 0, {2 * tick, tick}, {{0, 0}, {960, 0}, {0, 0}}},
        {"a repeated buffer is left out", 0, {tick, 0, tick}, {{0, 0}, {0, 0}, {0, 960}, {0, 0}}},
        {"a clock a minute ahead carries on", 0, {60 * kSecond, tick}, {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (const AudioCase& c : cases) {
        AudioTimeline timeline(kOrigin, 48000);
        std::vector<AudioPlacement> placed;
        std::int64_t at = kOrigin + c.firstOffset_100ns;
        placed.push_back(timeline.place(at, 960));
        for (std::int64_t step : c.steps_100ns) placed.push_back(timeline.place(at += step, 960));
        EXPECT_EQ(placed, c.placements) << c.what;
    }
}

TEST(AudioTimeline, CountsWhatItPlacedAndWhatWasAdded) {
    AudioTimeline timeline(kOrigin, 48000);
    timeline.place(kOrigin + 1'000'000, 960);  // 4800 of silence, then 960
    EXPECT_EQ(timeline.nextSample(), 5760);
    timeline.advance(240);
    EXPECT_EQ(timeline.nextSample(), 6000);
    EXPECT_EQ(timeline.place(kOrigin + 1'250'000, 960).silence, 0) << "after the silence added, the sound joins on";
}

}  // namespace
