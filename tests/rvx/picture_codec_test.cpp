// The JPEG stream coder on hard pictures: every frame of grain and of noise stays within the
// budget of its codec quality while easy pictures keep the full quality, the decoded pictures
// come back within PSNR bounds, and the slices take the threads a frame's deadline needs.
#include "codec/parallel.h"
#include "codec/rate_control.h"
#include "codec/thread_budget.h"
#include "codec/video_codec.h"
#include "picture/convert.h"
#include "signals/test_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

namespace rvx::codec {
namespace {

// Checks the JPEG stream coder and the choice of thread counts against fixed expectations, mostly
// on drawn 640x360 UYVY pictures. The coder tests encode a run of frames with one encoder, then
// compare the coded size with frameBudgetBytes and decode back to measure luma PSNR, or ask the
// encoder which JPEG setting it ended on. One test codes and decodes a single slice directly,
// without the stream around it. The thread tests feed a CPU cost into a ThreadBudget and read back
// the threads it gives for a frame period, or watch parallelFor and usableThreads on the real
// machine.
constexpr int kWidth = 640, kHeight = 360;
constexpr double kPeriod60 = 1.0 / 60;

using Draw = std::function<void(std::int64_t frame, std::vector<std::uint8_t>& out)>;

const Draw kBars = [](std::int64_t frame, std::vector<std::uint8_t>& out) {
    tools::drawTestPicture(kFourccUyvy, kWidth, kHeight, frame, out);
};
const Draw kGrain = [](std::int64_t frame, std::vector<std::uint8_t>& out) {
    tools::drawGrainPicture(kWidth, kHeight, frame, out);
};
const Draw kNoise = [](std::int64_t frame, std::vector<std::uint8_t>& out) {
    tools::drawNoisePicture(kWidth, kHeight, frame, out);
};

// The slices' bytes of one coded picture: all of it but the slice table.
std::size_t sliceBytes(const Bytes& coded) {
    // The slice count is little-endian in bytes 4 to 7, so `coded` must hold at least 8 bytes.
    // With 3 slices, 8 + 4 * 3 = 20 bytes come off the size. The top byte is widened before its
    // shift because as an int a value of 128 or more would reach the sign bit.
    const std::size_t count = coded[4] | coded[5] << 8 | coded[6] << 16 | static_cast<std::size_t>(coded[7]) << 24;
    return coded.size() - 8 - 4 * count;
}

struct StreamCase {
    const char* name;
    Draw draw;
    int codec_quality;
    double min_psnr;
};

TEST(PictureCodec, EveryFrameStaysWithinItsBudgetAndDecodesWithinItsPsnrBound) {
    const StreamCase cases[] = {
        {"bars", kBars, 100, 60.0},     {"grain", kGrain, 100, 39.0}, {"grain, quality 50", kGrain, 50, 37.0},
        {"grain, quality 1", kGrain, 1, 30.0}, {"noise", kNoise, 100, 8.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both live through all 12 frames of a case, so what they carry from frame to frame is
        // tested too, and both start fresh for the next picture.
        PictureEncoder encoder;
        PictureDecoder decoder;
        const std::size_t budget = frameBudgetBytes(c.codec_quality, kWidth, kHeight);
        std::vector<std::uint8_t> picture, decoded(tightSize(kFourccUyvy, kWidth, kHeight));
        for (int frame = 0; frame < 12; ++frame) {
            c.draw(frame, picture);
            Bytes coded;
            encoder.encode({kWidth, kHeight, kFourccUyvy, picture.data(), kWidth * 2}, wire::VideoCodec::jpeg422,
                           c.codec_quality, kPeriod60, coded);
            EXPECT_LE(sliceBytes(coded), budget) << "frame " << frame;
            std::string error;
            // A failed decode ends the whole test, since the PSNR below would be taken from an old
            // or still blank picture.
            ASSERT_TRUE(decoder.decode(wire::VideoCodec::jpeg422, coded.data(), coded.size(), kFourccUyvy, kWidth,
                                       kHeight, kPeriod60, decoded.data(), error))
                << error;
            EXPECT_GE(tools::lumaPsnr(kFourccUyvy, kWidth, kHeight, picture.data(), decoded.data()), c.min_psnr)
                << "frame " << frame;
        }
    }
}

TEST(PictureCodec, EasyPicturesKeepTheFullQualityAndHardOnesGetACoarserOne) {
    struct Case {
        const char* name;
        Draw draw;
        bool full_quality;
        bool smoothed;
    };
    const Case cases[] = {{"bars", kBars, true, false}, {"grain", kGrain, false, false}, {"noise", kNoise, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureEncoder encoder;
        std::vector<std::uint8_t> picture;
        for (int frame = 0; frame < 4; ++frame) {
            c.draw(frame, picture);
            Bytes coded;
            encoder.encode({kWidth, kHeight, kFourccUyvy, picture.data(), kWidth * 2}, wire::VideoCodec::jpeg422, 100,
                           kPeriod60, coded);
        }
        const JpegSetting setting = encoder.lastJpegSetting();
        // Grain must not be smoothed, so it can only miss full quality here by a JPEG quality
        // other than jpegQualityFor(100). For noise the smoothing alone decides, and its quality
        // number is left open.
        EXPECT_EQ(setting.quality == jpegQualityFor(100) && !setting.smooth, c.full_quality);
        EXPECT_EQ(setting.smooth, c.smoothed);
    }
}

// The decoder's per-thread state outlives a slice that fails: each bad slice on this thread must
// leave the next good one decodable.
TEST(PictureCodec, AGoodSliceDecodesAfterABadOneOnTheSameThread) {
    constexpr int kSliceRows = 16;
    std::vector<std::uint8_t> picture;
    kBars(0, picture);
    Bytes good;
    ASSERT_TRUE(encodeJpegSlice({kWidth, kHeight, kFourccUyvy, picture.data(), kWidth * 2}, 0, kSliceRows, {}, good));
    const Bytes bad_slices[] = {
        {0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08},   // a frame header cut short
        {0xff, 0xd8, 0xff, 0xff, 0xff},               // markers without a frame
        {0x00, 0x01, 0x02},                           // no JPEG at all
        Bytes(good.begin(), good.begin() + good.size() / 2),  // the scan cut short
    };
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(kWidth) * 2 * kSliceRows);
    // The good slice follows each bad one at once, so state left broken by one of them shows up
    // under that slice's size.
    for (const Bytes& bad : bad_slices) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(decodeJpegSlice(bad.data(), bad.size(), kWidth, kSliceRows, decoded.data(), kWidth * 2));
        EXPECT_TRUE(decodeJpegSlice(good.data(), good.size(), kWidth, kSliceRows, decoded.data(), kWidth * 2));
    }
}

TEST(PictureCodec, TheBudgetGrowsWithQualityAndPictureSize) {
    EXPECT_LT(frameBudgetBytes(1, 1920, 1080), frameBudgetBytes(50, 1920, 1080));
    EXPECT_LT(frameBudgetBytes(50, 1920, 1080), frameBudgetBytes(100, 1920, 1080));
    // Four times the pixels must give exactly four times the bytes, so a fixed amount per picture
    // in the budget would fail here.
    EXPECT_EQ(frameBudgetBytes(100, 3840, 2160), 4 * frameBudgetBytes(100, 1920, 1080));
    // The default quality's 1080p60 stream stays under 250 Mbit/s.
    EXPECT_LT(frameBudgetBytes(100, 1920, 1080) * 8 * 60, 250'000'000u);
}

TEST(ThreadBudget, AFrameGetsTheThreadsItsDeadlineNeedsAndNoMore) {
    const int usable = usableThreads();
    struct Case {
        double cpu_ms;
        double period_s;
        int threads;
    };
    // Half the period is the deadline, with a quarter more for harder frames.
    const Case cases[] = {
        {1.0, kPeriod60, 1},  {6.0, kPeriod60, 1},        {7.0, kPeriod60, 2}, {13.0, kPeriod60, 2},
        {14.0, kPeriod60, 3}, {13.0, 1.0 / 30, 1},        {13.0, 0, 2},        {1000.0, kPeriod60, usable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpu_ms);
        ThreadBudget budget;
        EXPECT_EQ(budget.threadsFor(c.period_s), usable) << "before any frame";
        budget.record(c.cpu_ms);
        EXPECT_EQ(budget.threadsFor(c.period_s), std::min(usable, c.threads));
    }
}

TEST(ThreadBudget, ALayoutConversionNotesItsCostSoThatAnEasyPictureStaysOnOneThread) {
    // With one usable thread the answer is 1 whether or not a cost was noted, so the check would
    // prove nothing.
    if (usableThreads() == 1) GTEST_SKIP() << "one core only";
    std::vector<std::uint8_t> picture;
    kBars(0, picture);
    std::vector<std::uint8_t> converted(tightSize(kFourccBgra, kWidth, kHeight));
    const PictureView view{kWidth, kHeight, kFourccUyvy, picture.data(), kWidth * 2};
    ThreadBudget budget;
    convertPicture(view, kFourccBgra, converted.data(), budget, kPeriod60);
    // A budget without a record gives all usable threads, so 1 shows that convertPicture recorded
    // a cost, and a low enough one.
    EXPECT_EQ(budget.threadsFor(kPeriod60), 1);
}

TEST(ThreadBudget, AJobRunsOnNoMoreThreadsThanItIsGiven) {
    for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        std::mutex mutex;
        std::set<std::thread::id> seen;
        parallelFor(64, threads, [&](int) {
            // The sleep keeps one quick thread from taking all 64 jobs before others start, and
            // comes before the lock so that the jobs can overlap.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        });
        EXPECT_LE(static_cast<int>(seen.size()), threads);
        // A single thread must be the caller's own, not a new one.
        if (threads == 1) {
            EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

TEST(ThreadBudget, TheUsableThreadsFollowTheCoresTheProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cores;
    for (int i = 0; i < CPU_SETSIZE && cores.size() < 2; ++i) {
        if (CPU_ISSET(i, &all)) cores.push_back(i);
    }
    if (cores.size() < 2) GTEST_SKIP() << "one core only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int core : cores) CPU_SET(core, &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    // EXPECT rather than ASSERT, so that a failure still reaches the line that gives this thread
    // its cores back for later tests.
    EXPECT_EQ(usableThreads(), 2);
    sched_setaffinity(0, sizeof all, &all);
    // The count must follow the mask again after it changed, so a value remembered from the first
    // call would fail. It stops at 8: 16 cores still give 8.
    EXPECT_EQ(usableThreads(), std::min(8, CPU_COUNT(&all)));
}

}  // namespace
}  // namespace rvx::codec
