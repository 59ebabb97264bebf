// The hand-over of a connection's pictures and sound from its own stream to the multicast group:
// the old stream runs late by its latency, both carry the same messages for a while, and what
// the application gets is each message once, in order, with nothing lost in between.
#include "receiver/stream_handover.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvx {
namespace {

using namespace std::chrono_literals;
using Clock = StreamHandover::Clock;

StreamHandover::Message video(std::int64_t timestamp) { return {StreamHandover::kVideo, timestamp, Bytes(100)}; }

std::vector<std::int64_t> timestamps(const std::vector<StreamHandover::Message>& messages) {
    std::vector<std::int64_t> out;
    for (const auto& m : messages) out.push_back(m.timestamp);
    return out;
}

TEST(StreamHandover, BeforeAMoveEverythingOfTheOldStreamIsTaken) {
    StreamHandover handover;
    EXPECT_TRUE(handover.takeFromOld(StreamHandover::kVideo, 5));
    EXPECT_TRUE(handover.takeFromOld(StreamHandover::kVideo, 5));
    EXPECT_FALSE(handover.finished());
}

// The old stream is three pictures behind: the group's are held until the old one reaches them,
// then each picture is taken once, in order, and the old stream gives nothing more.
TEST(StreamHandover, TheGroupWaitsForTheLateOldStreamAndNothingIsTakenTwice) {
    StreamHandover handover;
    const auto start = Clock::now();
    ASSERT_TRUE(handover.takeFromOld(StreamHandover::kVideo, 1));
    handover.begin(start, 100ms);
    std::vector<std::int64_t> taken{1};
    for (std::int64_t t = 2; t <= 8; ++t) {
        // The group brings picture t + 3 while the old stream brings picture t.
        for (auto& m : handover.takeFromNew(video(t + 3), start + std::chrono::milliseconds(t)))
            taken.push_back(m.timestamp);
        if (handover.takeFromOld(StreamHandover::kVideo, t)) taken.push_back(t);
    }
    // The old stream reached the group's first picture (5) at t = 5; the next group message
    // hands over the rest.
    EXPECT_TRUE(handover.finished());
    EXPECT_FALSE(handover.takeFromOld(StreamHandover::kVideo, 9));
    for (auto& m : handover.takeFromNew(video(12), start + 20ms)) taken.push_back(m.timestamp);
    EXPECT_EQ(taken, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// The old stream ended before the group's first picture (the sender stopped it at once): the
// group's pictures wait no longer than the old stream's latency, and none is lost.
TEST(StreamHandover, AnOldStreamThatStopsShortCostsOnlyItsLatency) {
    StreamHandover handover;
    const auto start = Clock::now();
    handover.begin(start, 100ms);
    EXPECT_TRUE(handover.takeFromOld(StreamHandover::kVideo, 1));
    EXPECT_TRUE(handover.takeFromNew(video(3), start + 10ms).empty());
    EXPECT_TRUE(handover.takeFromNew(video(4), start + 50ms).empty());
    EXPECT_TRUE(handover.takeFromOld(StreamHandover::kVideo, 2));
    EXPECT_EQ(timestamps(handover.takeFromNew(video(5), start + 400ms)), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_TRUE(handover.finished());
    EXPECT_EQ(timestamps(handover.takeFromNew(video(6), start + 410ms)), (std::vector<std::int64_t>{6}));
}

// Sound and pictures are ordered each on its own; a held picture older than what the old stream
// gave is dropped, not shown out of order.
TEST(StreamHandover, KindsAreOrderedApartAndStaleHeldMessagesAreDropped) {
    StreamHandover handover;
    const auto start = Clock::now();
    handover.begin(start, 0ms);
    EXPECT_TRUE(handover.takeFromNew({StreamHandover::kAudio, 10, Bytes(8)}, start).empty());
    EXPECT_TRUE(handover.takeFromNew(video(7), start).empty());
    EXPECT_TRUE(handover.takeFromOld(StreamHandover::kVideo, 8));
    EXPECT_FALSE(handover.takeFromOld(StreamHandover::kVideo, 6));
    const auto taken = handover.takeFromNew(video(9), start + 1s);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].kind, StreamHandover::kAudio);
    EXPECT_EQ(taken[0].timestamp, 10);
    EXPECT_EQ(taken[1].timestamp, 9);
}

// A group that floods while the old stream lags holds no more than its bound.
TEST(StreamHandover, WhatIsHeldIsBounded) {
    StreamHandover handover;
    const auto start = Clock::now();
    handover.begin(start, 1000ms);
    std::size_t taken = 0;
    for (std::int64_t t = 1; t <= static_cast<std::int64_t>(StreamHandover::kMaxHeldMessages) + 1; ++t)
        taken += handover.takeFromNew(video(t), start).size();
    EXPECT_EQ(taken, StreamHandover::kMaxHeldMessages + 1);
    EXPECT_TRUE(handover.finished());
}

}  // namespace
}  // namespace rvx
