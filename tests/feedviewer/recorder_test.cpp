// The recorder fed as the receive thread feeds it, and its files read back by ffprobe and ffmpeg:
// each container with its codecs, size, rate, field order, sound and length; sound that stays with
// its pictures through a late start and a lost buffer; the ends (stopped, timed, source lost,
// nothing arrived, a write error) each leaving a playable file or none; and an encoder that falls
// behind saying so once while the file stays whole.
#include "core/recording/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/display_cache.h"
#include "core/picture_converter.h"
#include "recording_probe.h"
#include "temporary_folder.h"

namespace {

using namespace feedviewer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the recorder end to end: synthetic pictures and sound go in through pushVideo() and
// pushAudio(), the end comes back as a summary, and the finished file is read from disk.
// SyntheticSource makes the input and Events collects the outcome. The order within a test
// matters, as a file is probed after ended() has returned and not while it may still be written. A
// recording can end by its length, by stop() or finish(), by silence, by a write error, by a new
// start or with its Recorder, and the tests go through these.
constexpr std::int64_t kSecond = 10'000'000;
// Timecodes count in units of 100 ns, so kSecond is one second. The large origin means that times
// in the file have to be taken relative to the source's first timecodes.
constexpr std::int64_t kOrigin = 17'660'000'000'000'000;


// The mutex is needed because a report can come from another thread: a recording that ends by
// silence does so while the test sits in ended(). The recorder is given a bare pointer to this
// object, so each test declares it before the Recorder, which is then destroyed first and can
// still report its end.
class Events final : public RecorderEvents {
public:
    void recordingFellBehind(const std::string&) override {
        std::lock_guard lock(lock_);
        ++fellBehind_;
    }
    void recordingEnded(const RecordingSummary& summary) override {
        std::lock_guard lock(lock_);
        ended_.push_back(summary);
        changed_.notify_all();
    }
    // The summary of the first recording to end, waiting up to 60 s for it.
    std::optional<RecordingSummary> ended() {
        std::unique_lock lock(lock_);
        // The condition is tested before the first wait, so an end reported earlier is not missed.
        // After 60 s without one the caller gets nullopt, and the test fails instead of hanging.
        changed_.wait_for(lock, 60s, [this] { return !ended_.empty(); });
        if (ended_.empty()) return std::nullopt;
        return ended_.front();
    }
    int fellBehind() {
        std::lock_guard lock(lock_);
        return fellBehind_;
    }
    std::size_t endings() {
        std::lock_guard lock(lock_);
        return ended_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RecordingSummary> ended_;
    int fellBehind_ = 0;
};

// A source as the SDK hands it over: UYVY pictures (black, white on the marked frames) and 20 ms
// buffers of 48 kHz sound (silent, a click at the marked frames' times), with the sender's
// count-based timecodes.
struct SyntheticSource {
    int width = 640, height = 360, rateN = 25, rateD = 1;
    int formatType = RVXlib_frame_format_type_progressive;
    int channels = 2;
    std::vector<int> markedFrames;
    std::int64_t soundDelay_100ns = 0;  // the first sound comes this much after the first picture
    int lostSoundBuffer = -1;           // a buffer that never arrives

    // Multiplies before dividing and starts from the origin for each picture, so rounding never
    // adds up. At 30000/1001 picture 1 lies at 333,666, rounded down, while picture 30 lies at
    // exactly 10,010,000.
    std::int64_t frameTimecode(std::int64_t k) const { return kOrigin + k * kSecond * rateD / rateN; }

    // Feeds `frames` pictures and their sound, in the order of their timecodes: at the source's own
    // rate but never further ahead of the encoder than its slots hold (so that none is left out
    // however busy the machine), as fast as the encoder takes them, or as fast as they can be
    // copied. The timecodes alone place them in the file.
    enum class Pace { RealTime, Encoder, Copies };
    void feed(Recorder& recorder, int frames, Pace pace = Pace::RealTime) const {
        std::vector<std::uint8_t> black(static_cast<std::size_t>(width) * height * 2), white(black.size());
        // UYVY alternates chroma and luma bytes. Chroma stays at the neutral 128, and luma is 16
        // for black and 235 for white, the ends of the video range.
        for (std::size_t i = 0; i < black.size(); i += 2) {
            black[i] = white[i] = 128;
            black[i + 1] = 16;
            white[i + 1] = 235;
        }
        constexpr int kBuffer = 960;
        std::vector<float> sound(static_cast<std::size_t>(kBuffer) * channels);
        const auto start = std::chrono::steady_clock::now();
        std::int64_t nextSound = kOrigin + soundDelay_100ns;
        int soundIndex = 0;
        const std::int64_t end = frameTimecode(frames);
        for (int k = 0; k < frames; ++k) {
            const std::int64_t tc = frameTimecode(k);
            // Sends the buffers that begin before the next picture, ahead of the picture itself.
            // At 25 pictures a second that is two buffers of 200,000 units for each 400,000. The
            // limit at the end keeps sound from starting after the last picture is over.
            for (; nextSound < std::min(tc + kSecond / rateN * rateD, end); nextSound += 200'000, ++soundIndex) {
                // The loop still moves nextSound on, so the buffers after the lost one keep their
                // own times and a gap of 20 ms remains.
                if (soundIndex == lostSoundBuffer) continue;
                std::fill(sound.begin(), sound.end(), 0.0f);
                const std::int64_t first = (nextSound - kOrigin) * 48000 / kSecond;
                for (int marked : markedFrames) {
                    // The click's position within this buffer, which may be negative or past its
                    // end. Frame 10 at 25 a second is sample 19,200; with sound starting 60 ms
                    // late, buffer 17 begins at 2,880 + 17 * 960 = 19,200 and holds the click from
                    // its first sample.
                    const std::int64_t click = static_cast<std::int64_t>(marked) * 48000 * rateD / rateN - first;
                    for (std::int64_t s = click; s < click + 48; ++s)
                        if (s >= 0 && s < kBuffer)
                            for (int c = 0; c < channels; ++c) sound[static_cast<std::size_t>(c * kBuffer + s)] = 0.9f;
                }
                RVXlib_audio_frame_v2_t audio{48000, channels, kBuffer, nextSound, sound.data(), kBuffer * 4, nullptr, 0};
                recorder.pushAudio(audio);
            }
            const bool mark = std::find(markedFrames.begin(), markedFrames.end(), k) != markedFrames.end();
            RVXlib_video_frame_v2_t video{width, height, RVXlib_FourCC_type_UYVY, rateN, rateD,
                                          16.0f / 9.0f, formatType, tc, mark ? white.data() : black.data(), width * 2,
                                          nullptr, 0};
            if (pace == Pace::RealTime) std::this_thread::sleep_until(start + std::chrono::microseconds((tc - kOrigin) / 10));
            // Holding back at 8 waiting pictures keeps any from being left out. recording() is
            // tested too because a recording can end itself during the feed, and the wait must not
            // hang on its queue after that.
            if (pace != Pace::Copies)
                while (recorder.recording() && recorder.picturesWaiting() >= 8) std::this_thread::sleep_for(2ms);
            recorder.pushVideo(video, sourceIsHighDefinition(width, height, formatType, false));
        }
    }
};

// Turns "30000/1001" into 29.97. Text without a slash gives 0, which then fails the comparison
// with the expected rate.
double rateOf(const std::string& fraction) {
    const auto slash = fraction.find('/');
    if (slash == std::string::npos) return 0.0;
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

// The expected columns can differ from what is fed: recordedChannels may be lower than channels.
// An empty profile means that the profile is not compared.
struct FormatCase {
    const char* name;
    const char* file;
    int width, height, rateN, rateD;
    bool interlaced;
    int channels;
    const char* videoCodec;
    const char* profile;
    const char* audioCodec;
    int recordedChannels;
    const char* colourSpace;
};

class RecordedFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RecordedFormats, ReadBackAsRecorded) {
    const FormatCase& c = GetParam();
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events);
    const double seconds = 2.0;
    ASSERT_EQ(recorder.start({folder.file(c.file), seconds}), "");
    EXPECT_TRUE(recorder.recording());
    SyntheticSource source;
    source.width = c.width;
    source.height = c.height;
    source.rateN = c.rateN;
    source.rateD = c.rateD;
    source.channels = c.channels;
    source.formatType = c.interlaced ? RVXlib_frame_format_type_interleaved : RVXlib_frame_format_type_progressive;
    // More than the length: the recording ends itself at it.
    source.feed(recorder, static_cast<int>(std::ceil((seconds + 0.5) * c.rateN / c.rateD)));
    const auto summary = events.ended();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->end, RecordingEnd::TimeLimit) << summary->reason;
    EXPECT_EQ(summary->framesLeftOut, 0);
    EXPECT_FALSE(recorder.recording());

    const ProbedFile file = probeRecording(folder.file(c.file));
    ASSERT_TRUE(file.readable) << file.error;
    ASSERT_NE(file.video(), nullptr);
    EXPECT_EQ(file.video()->codec, c.videoCodec);
    if (*c.profile != '\0') {
        EXPECT_EQ(file.video()->profile, c.profile);
    }
    EXPECT_EQ(file.video()->width, c.width);
    EXPECT_EQ(file.video()->height, c.height);
    // Matroska counts time in milliseconds: its rate is the nearest that its frame length gives.
    EXPECT_NEAR(rateOf(file.video()->frameRate), static_cast<double>(c.rateN) / c.rateD, 1e-5 * c.rateN / c.rateD)
        << file.video()->frameRate;
    // MP4 and MOV are expected to give back the exact fraction, such as 30000/1001, and not just a
    // rate close to it.
    if (!std::string(c.file).ends_with(".mkv")) {
        EXPECT_EQ(file.video()->frameRate, std::to_string(c.rateN) + "/" + std::to_string(c.rateD));
    }
    EXPECT_EQ(file.video()->fieldOrder, c.interlaced ? "tt" : "progressive");
    EXPECT_EQ(file.video()->colourSpace, c.colourSpace);
    ASSERT_NE(file.audio(), nullptr);
    EXPECT_EQ(file.audio()->codec, c.audioCodec);
    EXPECT_EQ(file.audio()->channels, c.recordedChannels);
    EXPECT_EQ(file.audio()->sampleRate, 48000);
    const double frame = static_cast<double>(c.rateD) / c.rateN;
    EXPECT_NEAR(file.duration, seconds, frame) << "the file's length";
    // The length is rounded to whole pictures: 2 s at 30000/1001 is 59.94 pictures, so 60 are
    // expected, and at 60000/1001 it is 119.88, so 120.
    EXPECT_EQ(decodedFrameCount(folder.file(c.file)), static_cast<int>(std::llround(seconds / frame)));
}

// The rows vary more than the container. Sixteen channels come down to 8 in AAC but stay 16 as
// PCM, "many.MP4" tries an upper-case ending, and the expected colour space changes with the
// picture size.
INSTANTIATE_TEST_SUITE_P(
    Containers, RecordedFormats,
    ::testing::Values(
        FormatCase{"mp4_720p2997", "take.mp4", 1280, 720, 30000, 1001, false, 2, "h264", "High", "aac", 2, "bt709"},
        FormatCase{"mp4_sixteen_channels", "many.MP4", 640, 360, 25, 1, false, 16, "h264", "", "aac", 8, "smpte170m"},
        FormatCase{"mov_1080i25", "take.mov", 1920, 1080, 25, 1, true, 4, "prores", "HQ", "pcm_s24le", 4, "bt709"},
        FormatCase{"mkv_576i25", "take.mkv", 720, 576, 25, 1, true, 2, "ffv1", "", "pcm_s24le", 2, "bt470bg"},
        FormatCase{"mkv_5994", "take.mkv", 640, 360, 60000, 1001, false, 16, "ffv1", "", "pcm_s24le", 16, "smpte170m"}),
    [](const auto& info) { return std::string(info.param.name); });

class SoundWithPictures : public ::testing::TestWithParam<const char*> {};

// White pictures at frames 10 and 40 and a click at their times: in the file, each click lies
// where its picture is, though the sound began 60 ms late and lost a buffer between the two.
TEST_P(SoundWithPictures, ClicksLieUnderTheirPictures) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events);
    const std::string path = folder.file(GetParam());
    ASSERT_EQ(recorder.start({path, 2.0}), "");
    SyntheticSource source;
    source.markedFrames = {10, 40};
    source.soundDelay_100ns = 600'000;
    source.lostSoundBuffer = 30;  // 0.66 s: between the two clicks
    // 60 pictures last 2.4 s, past the length of 2 s, so the recording ends by itself and no
    // stop() is needed.
    source.feed(recorder, 60);
    ASSERT_TRUE(events.ended().has_value());

    const std::vector<double> pictures = decodedPictureLevels(path);
    std::vector<int> white;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i] > 128) white.push_back(static_cast<int>(i));
    ASSERT_EQ(white, (std::vector<int>{10, 40}));
    const std::vector<float> sound = decodedSound(path);
    ASSERT_GE(sound.size(), 90'000u);
    std::vector<double> clicks;
    // 0.45 is half the click's level, which leaves room for what a lossy codec does to it. Samples
    // within 0.2 s of a click found before belong to that click, so its 48 samples count once.
    for (std::size_t s = 0; s < sound.size(); ++s)
        if (std::abs(sound[s]) > 0.45f && (clicks.empty() || s / 48000.0 - clicks.back() > 0.2)) clicks.push_back(s / 48000.0);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_NEAR(clicks[0], 10 / 25.0, 0.002);
    EXPECT_NEAR(clicks[1], 40 / 25.0, 0.002);
    // The late 60 ms and the lost 20 ms must take up their time in the file. If they were simply
    // missing, the sound would be 80 ms short, more than the 25 ms allowed.
    EXPECT_NEAR(static_cast<double>(sound.size()) / 48000.0, 2.0, 0.025) << "the sound runs with the pictures";
}

// substr(5) cuts off "sync." and leaves "mp4", "mov" or "mkv", since a dot is not allowed in a
// GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Containers, SoundWithPictures, ::testing::Values("sync.mp4", "sync.mov", "sync.mkv"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

// FFV1 keeps the picture's own samples: a picture of every byte value decodes back to its bytes.
TEST(RecordedPictures, MatroskaKeepsEveryUyvyByte) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events);
    // A length of 0.0 sets no limit, so the recording goes on until stop().
    ASSERT_EQ(recorder.start({folder.file("exact.mkv"), 0.0}), "");
    const int width = 320, height = 180;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 2);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    for (int k = 0; k < 3; ++k) {
        RVXlib_video_frame_v2_t video{width, height, RVXlib_FourCC_type_UYVY, 25, 1, 16.0f / 9.0f,
                                      RVXlib_frame_format_type_progressive, kOrigin + k * 400'000, picture.data(),
                                      width * 2, nullptr, 0};
        recorder.pushVideo(video, false);
    }
    recorder.stop();
    ASSERT_TRUE(events.ended().has_value());
    const std::vector<unsigned char> decoded = decodedFirstPictureUyvy(folder.file("exact.mkv"));
    ASSERT_EQ(decoded.size(), picture.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), picture.begin()));
}

// Separate fields are woven back into interlaced pictures, field 0 on the even lines; a field 1
// without its field 0 is left out.
TEST(RecordedPictures, FieldsAreWovenIntoInterlacedPictures) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events);
    ASSERT_EQ(recorder.start({folder.file("fields.mkv"), 0.0}), "");
    const int width = 320, lines = 90;
    std::vector<std::uint8_t> top(static_cast<std::size_t>(width) * lines * 2), bottom(top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        top[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 128 : 40);   // dark luma
        bottom[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 128 : 200);  // light luma
    }
    const auto field = [&](int type, std::int64_t timecode, std::vector<std::uint8_t>& data) {
        RVXlib_video_frame_v2_t video{width, lines, RVXlib_FourCC_type_UYVY, 25, 1, 16.0f / 9.0f, type, timecode,
                                      data.data(), width * 2, nullptr, 0};
        recorder.pushVideo(video, false);
    };
    field(RVXlib_frame_format_type_field_1, kOrigin - 200'000, bottom);  // no field 0 before it
    for (int k = 0; k < 4; ++k) {
        field(RVXlib_frame_format_type_field_0, kOrigin + k * 400'000, top);
        field(RVXlib_frame_format_type_field_1, kOrigin + k * 400'000 + 200'000, bottom);
    }
    recorder.stop();
    const auto summary = events.ended();
    ASSERT_TRUE(summary.has_value());
    // Nine fields went in. The lone field 1 at the start gives no picture, and the other eight
    // make four.
    EXPECT_EQ(summary->framesRecorded, 4);
    EXPECT_NEAR(summary->seconds, 4 / 25.0, 1e-9);
    const ProbedFile file = probeRecording(folder.file("fields.mkv"));
    ASSERT_TRUE(file.readable) << file.error;
    ASSERT_NE(file.video(), nullptr);
    EXPECT_EQ(file.video()->height, 2 * lines);
    EXPECT_EQ(file.video()->fieldOrder, "tt");
    const std::vector<unsigned char> picture = decodedFirstPictureUyvy(folder.file("fields.mkv"));
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(width) * 2 * lines * 2);
    for (int y = 0; y < 2 * lines; ++y)
        EXPECT_EQ(picture[static_cast<std::size_t>(y) * width * 2 + 1], y % 2 == 0 ? 40 : 200) << "line " << y;
}

TEST(RecordingEnds, WhenStoppedWithWhatArrivedAndPlayable) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events);
    ASSERT_EQ(recorder.start({folder.file("stopped.mp4"), 0.0}), "");
    SyntheticSource{}.feed(recorder, 25);
    recorder.stop();
    const auto summary = events.ended();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->end, RecordingEnd::Stopped);
    EXPECT_EQ(summary->framesRecorded, 25);
    // 25 pictures at 25 a second; the last one counts with its full length of 40 ms, so the
    // recording lasts 1 s and not 0.96 s.
    EXPECT_NEAR(summary->seconds, 1.0, 1e-9);
    const ProbedFile file = probeRecording(folder.file("stopped.mp4"));
    ASSERT_TRUE(file.readable) << file.error;
    EXPECT_NEAR(file.duration, 1.0, 0.04);
    EXPECT_EQ(decodedFrameCount(folder.file("stopped.mp4")), 25);
    EXPECT_EQ(recordingEndText(*summary), "Recording stopped: " + folder.file("stopped.mp4") + " (1.00 s, 25 frames)");
}

TEST(RecordingEnds, WhenTheSourceFallsSilentAsAPlayableFile) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events, 400);
    ASSERT_EQ(recorder.start({folder.file("lost.mkv"), 0.0}), "");
    SyntheticSource{}.feed(recorder, 20);
    // There is no stop() here: the recorder notices the silence by itself. The file holds the 20
    // pictures, 20 / 25 = 0.8 s, and the time spent waiting is not added to it.
    const auto summary = events.ended();  // nothing more comes
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->end, RecordingEnd::SourceLost);
    const ProbedFile file = probeRecording(folder.file("lost.mkv"));
    ASSERT_TRUE(file.readable) << file.error;
    EXPECT_NEAR(file.duration, 0.8, 0.04);
    EXPECT_EQ(decodedFrameCount(folder.file("lost.mkv")), 20);
}

TEST(RecordingEnds, WithNothingArrivedLeavingNoFile) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events);
    ASSERT_EQ(recorder.start({folder.file("empty.mov"), 0.0}), "");
    EXPECT_TRUE(fs::exists(folder.file("empty.mov"))) << "the file is made at the start";
    recorder.finish();
    const auto summary = events.ended();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->end, RecordingEnd::NothingReceived);
    // The file opened by start() has to be removed again when nothing came to fill it.
    EXPECT_FALSE(fs::exists(folder.file("empty.mov")));
}

TEST(RecordingEnds, WhenTheRecorderGoesAndANewStartFinishesTheOldFile) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    {
        Recorder recorder(&events);
        ASSERT_EQ(recorder.start({folder.file("first.mkv"), 0.0}), "");
        SyntheticSource{}.feed(recorder, 10, SyntheticSource::Pace::Encoder);
        // Starting while a recording runs has to finish the old file before start() returns.
        // endings() does not wait, so the check on the next line would fail if that happened later
        // in the background.
        ASSERT_EQ(recorder.start({folder.file("second.mkv"), 0.0}), "");
        EXPECT_EQ(events.endings(), 1u) << "the first file was finished before the second began";
        SyntheticSource{}.feed(recorder, 10, SyntheticSource::Pace::Encoder);
    }  // the program ends
    // The Recorder's destructor ended the second recording in the same way, again without a wait
    // here.
    EXPECT_EQ(events.endings(), 2u);
    for (const char* name : {"first.mkv", "second.mkv"}) {
        const ProbedFile file = probeRecording(folder.file(name));
        EXPECT_TRUE(file.readable) << name << ": " << file.error;
        EXPECT_EQ(decodedFrameCount(folder.file(name)), 10) << name;
    }
}

TEST(RecordingStart, TurnsDownNamesAndFoldersItCannotRecordTo) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events);
    EXPECT_EQ(recorder.start({folder.file("take.avi"), 0.0}), "a recording is a file ending in .mp4, .mov or .mkv");
    // A name that is nothing but an ending is refused as well. Only the first 11 characters, "a
    // recording", are compared.
    EXPECT_EQ(recorder.start({folder.file(".mp4"), 0.0}).substr(0, 11), "a recording");
    EXPECT_EQ(recorder.start({folder.file("missing/take.mp4"), 0.0}), "No such file or directory");
    EXPECT_FALSE(recorder.recording());
    // A refused start is told through the return value alone; no end is reported for a recording
    // that never began.
    EXPECT_EQ(events.endings(), 0u);
}

TEST(RecordingEnds, OnAWriteErrorSayingWhy) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
    TemporaryFolder folder("feedviewer-recording");
    // On Linux /dev/full can be opened, but each write to it fails for lack of space. The link
    // gives it a name with an accepted ending, so start() succeeds and the error comes up later,
    // while the file is written.
    fs::create_symlink("/dev/full", folder.file("full.mkv"));
    Events events;
    Recorder recorder(&events);
    ASSERT_EQ(recorder.start({folder.file("full.mkv"), 0.0}), "");
    SyntheticSource{}.feed(recorder, 25, SyntheticSource::Pace::Encoder);
    recorder.stop();
    const auto summary = events.ended();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->end, RecordingEnd::Failed);
    EXPECT_NE(summary->reason.find("No space left on device"), std::string::npos) << summary->reason;
    // Cleaning up after the failure must not reach through the link and remove the device itself.
    EXPECT_TRUE(fs::exists("/dev/full"));
}

// 1080p pictures handed over far faster than FFV1 encodes them: some are left out, the recording
// says so once, and the file holds the rest at their own times.
TEST(RecordingFallsBehind, SaysSoOnceAndTheFileStaysWhole) {
    TemporaryFolder folder("feedviewer-recording");
    Events events;
    Recorder recorder(&events);
    ASSERT_EQ(recorder.start({folder.file("behind.mkv"), 0.0}), "");
    SyntheticSource source;
    source.width = 1920;
    source.height = 1080;
    source.rateN = 60;
    // The Copies pace neither sleeps nor waits for the encoder, so 2 s of pictures arrive about as
    // fast as memory can be copied and the queue overruns.
    source.feed(recorder, 120, SyntheticSource::Pace::Copies);
    recorder.stop();
    const auto summary = events.ended();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->end, RecordingEnd::Stopped);
    EXPECT_GT(summary->framesLeftOut, 0);
    // Each picture is either recorded or counted as left out, so the two add up to the 120 that
    // were fed. However many are left out, falling behind is reported once.
    EXPECT_EQ(summary->framesRecorded + summary->framesLeftOut, 120);
    EXPECT_EQ(events.fellBehind(), 1);
    const ProbedFile file = probeRecording(folder.file("behind.mkv"));
    ASSERT_TRUE(file.readable) << file.error;
    EXPECT_EQ(decodedFrameCount(folder.file("behind.mkv")), summary->framesRecorded);
}

}  // namespace
