// The sender engine against the real SDK: a receiver in the same process, over loopback.
#include "core/sender_engine.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>

#include "common/kvm_decoder.h"
#include "common/kvm_message.h"
#include "core/audio_settings.h"
#include "core/engine_settings.h"
#include "engine_fixture.h"

namespace {

using namespace patternfeed;

// Runs the sender engine and checks what a receiver gets from it. A typical test sets the global
// engine or audio settings, submits a picture, which starts the sender, then connects, captures
// frames, compares them and frees them. Settings that the first frame must show have to be in
// place before the submission; after a change on a running engine, captures filter for a frame
// that already shows it. Text reaches the tests through engine hooks or through captured standard
// output, so those checks poll until it arrives. The last test calls the capability text function
// alone, with no engine.
class SenderEngineTest : public patternfeed_test::EngineTest {};

TEST_F(SenderEngineTest, SendsBarsAt1080i25WithNoiseAndReadings) {
    EXPECT_EQ(sendMetadataText("<early/>"), -1);  // no sender yet
    submitBars();
    connect();
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureVideo(frame));
    EXPECT_EQ(frame.xres, 1920);
    EXPECT_EQ(frame.yres, 1080);
    EXPECT_EQ(frame.FourCC, RVXlib_FourCC_type_UYVY);
    // 30000 / 1200 is 25 frames a second; numerator and denominator are compared as they stand, so
    // an equal ratio such as 25 / 1 would fail.
    EXPECT_EQ(frame.frame_rate_N, 30000);
    EXPECT_EQ(frame.frame_rate_D, 1200);
    EXPECT_EQ(frame.frame_format_type, RVXlib_frame_format_type_interleaved);
    EXPECT_FLOAT_EQ(frame.picture_aspect_ratio, 16.0f / 9.0f);
    EXPECT_EQ(frame.p_metadata, nullptr);
    // Has to hold before the comparison below: only with 1920 * 2 bytes a line and no padding do
    // the frame and the source picture match as one block.
    ASSERT_EQ(frame.line_stride_in_bytes, 3840);
    EXPECT_EQ(std::memcmp(frame.p_data, bars_.data(), bars_.size()), 0);
    RVXlib_recv_free_video_v2(receiver_, &frame);

    // Stereo noise at -12 dB, the same on both channels, in 20 ms buffers.
    RVXlib_audio_frame_v2_t audio{};
    ASSERT_TRUE(captureAudio(audio));
    EXPECT_EQ(audio.sample_rate, 48000);
    EXPECT_EQ(audio.no_channels, 2);
    EXPECT_EQ(audio.no_samples, 960);
    const float* left = audio.p_data;
    // The channels lie one after the other, and the stride between them is in bytes, so it is
    // added to a byte pointer before the cast back to float.
    const float* right = reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(audio.p_data) + audio.channel_stride_in_bytes);
    float peak = 0;
    for (int n = 0; n < 960; ++n) {
        ASSERT_EQ(left[n], right[n]) << n;
        peak = std::max(peak, std::fabs(left[n]));
    }
    // -12 dB is 10^(-12/20), about 0.2512. Noise need not touch its limit within 960 samples, so
    // the lower bound only asks that it comes near.
    EXPECT_GT(peak, 0.2f);
    EXPECT_LE(peak, 0.2512f);
    RVXlib_recv_free_audio_v2(receiver_, &audio);

    // Readings: a frame rate once a second, and the receiver counted.
    ASSERT_TRUE(waitFor([&] { return !texts(frame_rate_texts_).empty(); }));
    EXPECT_TRUE(std::regex_match(texts(frame_rate_texts_).front(), std::regex(" [0-9]+\\.[0-9]{2} FPS")));
    ASSERT_TRUE(waitFor([&] {
        // A single copy of the list, so that begin and end belong to the same container.
        const auto seen = texts(connection_texts_);
        return std::find(seen.begin(), seen.end(), "1 connections") != seen.end();
    }));

    // Metadata from the main thread arrives on the same source.
    EXPECT_EQ(sendMetadataText("<GPI_BIT bit=\"2\">1</GPI_BIT>"), 0);
    ASSERT_TRUE(waitFor([&] {
        RVXlib_metadata_frame_t metadata{};
        // Anything but metadata ends this poll with false and waitFor tries again. Other metadata
        // may come first, so it is freed too and the search goes on.
        if (RVXlib_recv_capture_v2(receiver_, nullptr, nullptr, &metadata, 100) != RVXlib_frame_type_metadata) return false;
        // The text is compared before the frame is freed, because p_data belongs to the frame.
        const bool wanted = std::string(metadata.p_data) == "<GPI_BIT bit=\"2\">1</GPI_BIT>";
        RVXlib_recv_free_metadata(receiver_, &metadata);
        return wanted;
    }));
}

TEST_F(SenderEngineTest, SeparateFieldsSendTwoHalfPictures) {
    // Every byte of line y holds y mod 256, so each field line tells which picture line it is.
    std::vector<std::uint8_t> lines(3840u * 1080u);
    for (int y = 0; y < 1080; ++y) std::fill_n(lines.begin() + y * 3840, 3840, static_cast<std::uint8_t>(y));
    ASSERT_EQ(submitFrame(lines.data(), 1920, 1080, PixelFormat::UYVY, 2, kSeparateFields), 0);
    connect();
    for (const int format : {RVXlib_frame_format_type_field_0, RVXlib_frame_format_type_field_1}) {
        RVXlib_video_frame_v2_t field{};
        // The filter passes over frames of the other field, so each round of the loop checks the
        // kind it asked for.
        ASSERT_TRUE(captureVideo(field, [&](const auto& f) { return f.frame_format_type == format; }));
        EXPECT_EQ(field.yres, 540);
        EXPECT_EQ(field.xres, 1920);
        ASSERT_EQ(field.line_stride_in_bytes, 3840);
        // Field 0 holds the even lines, field 1 the odd ones.
        const int first_line = format == RVXlib_frame_format_type_field_0 ? 0 : 1;
        for (int line : {0, 300, 539})
            EXPECT_EQ(std::memcmp(field.p_data + line * 3840, lines.data() + (2 * line + first_line) * 3840, 3840), 0) << line;
        RVXlib_recv_free_video_v2(receiver_, &field);
    }
}

struct ScaleCase {
    int image_size_code;
    bool anamorphic;
    int width, height;
    // Aspect ratio of the whole picture. 720 by 576 gives 1.25 when it follows the pixel count and
    // 16:9 when anamorphic.
    float aspect;
};

TEST_F(SenderEngineTest, ScalesToTheChosenSize) {
    submitBars();
    connect();
    const ScaleCase cases[] = {{2, false, 1280, 720, 16.0f / 9.0f},
                               {3, false, 720, 576, 1.25f},
                               {3, true, 720, 576, 16.0f / 9.0f},
                               {4, false, 720, 486, 40.0f / 27.0f},
                               {0, false, 3840, 2160, 16.0f / 9.0f}};
    for (const auto& c : cases) {
        // Changed while the engine runs, so frames of the previous size may still arrive and the
        // capture has to wait for a matching one.
        engineSettings().image_size_code = c.image_size_code;
        engineSettings().anamorphic = c.anamorphic;
        RVXlib_video_frame_v2_t frame{};
        ASSERT_TRUE(captureVideo(frame, [&](const auto& f) {
            // Height alone is not enough: the two 720 by 576 cases differ only in their aspect
            // ratio.
            return f.yres == c.height && std::fabs(f.picture_aspect_ratio - c.aspect) < 1e-4f;
        })) << c.image_size_code;
        EXPECT_EQ(frame.xres, c.width);
        if (c.image_size_code == 0) {
            // Pixel doubling: line 2y and 2y+1 both carry source line y, each pixel twice.
            const std::uint8_t* source = bars_.data() + 100 * 3840 + 500 * 2;
            const std::uint8_t* doubled = frame.p_data + 201 * 7680 + 1000 * 2;
            // A source pair Cb, Y0, Cr, Y1 becomes two pairs with the same chroma, the first with
            // Y0 twice and the second with Y1 twice.
            const std::uint8_t expected[] = {source[0], source[1], source[2], source[1], source[0], source[3], source[2], source[3]};
            EXPECT_EQ(std::memcmp(doubled, expected, 8), 0);
        }
        RVXlib_recv_free_video_v2(receiver_, &frame);
    }
}

TEST_F(SenderEngineTest, FramesCarryTheColourInformation) {
    // Set before the submission, as the capture below takes the first frame it gets and does not
    // filter for the metadata.
    engineSettings().colour_information = kColourPq;
    submitBars();
    connect();
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureVideo(frame));
    ASSERT_NE(frame.p_metadata, nullptr);
    EXPECT_STREQ(frame.p_metadata, "<rvx_color_info primaries=\"bt_2020\" transfer=\"bt_2100_pq\" matrix=\"bt_2020\" />");
    RVXlib_recv_free_video_v2(receiver_, &frame);
}

TEST_F(SenderEngineTest, WalkingSignalOnFourChannels) {
    // Both audio settings are made before the engine starts, so the first buffer captured is
    // expected to have four channels already.
    audioSettings().channel_count = 4;
    audioSettings().type = AudioType::Tone;
    submitBars();
    connect();
    RVXlib_audio_frame_v2_t audio{};
    ASSERT_TRUE(captureAudio(audio));
    ASSERT_EQ(audio.no_channels, 4);
    for (int channel = 0; channel < 4; ++channel) {
        const float* samples = reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(audio.p_data) + channel * audio.channel_stride_in_bytes);
        // Compares by magnitude, so a negative peak counts as much as a positive one.
        const float peak = std::fabs(*std::max_element(samples, samples + 960, [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        // The signal starts on channel 0 (it moves on only after 2 s).
        if (channel == 0) EXPECT_NEAR(peak, 0.2512f, 1e-3) << channel;
        else EXPECT_EQ(peak, 0.0f) << channel;
    }
    RVXlib_recv_free_audio_v2(receiver_, &audio);
}

TEST_F(SenderEngineTest, PtzEmulationAdvertisesCapabilities) {
    submitBars();
    connect();
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureVideo(frame));
    RVXlib_recv_free_video_v2(receiver_, &frame);
    // Checked only after a frame has arrived: without a working connection, "not supported" would
    // prove nothing.
    EXPECT_FALSE(RVXlib_recv_ptz_is_supported(receiver_));
    userEnabledPTZEmulation();
    ASSERT_TRUE(waitFor([&] {
        // Asks for no frame type at all. The call keeps the receiver running for up to 50 ms
        // between two looks at the PTZ answer.
        RVXlib_recv_capture_v2(receiver_, nullptr, nullptr, nullptr, 50);
        return RVXlib_recv_ptz_is_supported(receiver_);
    }));
}

TEST_F(SenderEngineTest, PrintsWhatReceiversSendBack) {
    // Standard output goes to a file that the test reads while the engine runs.
    std::optional<patternfeed_test::CapturedStdout> output(dir_.file("stdout.txt"));
    ASSERT_TRUE(output->capturing());
    submitBars();
    connect();
    RVXlib_video_frame_v2_t frame{};
    // Results are kept in variables and checked after the output is restored, so that a failure
    // message goes to the terminal and not into the captured file.
    const bool got_frame = captureVideo(frame);
    if (got_frame) RVXlib_recv_free_video_v2(receiver_, &frame);
    // Custom XML is printed as it came; a KVM message is decoded.
    const std::string custom = "<custom_xml value=\"1\"/>";
    const std::string kvm = common::kvmMetadataText(common::kvmButtonMessage(common::KvmButton::Left, false));
    const std::string kvm_printout = common::kvmDescribeMetadata(kvm);
    // rfind with position 0 is a test for the start of the text. It also rules out an empty
    // description, which the search below would find in any output.
    ASSERT_EQ(kvm_printout.rfind("KVM MSG: ", 0), 0u);
    // Both messages are sent again on each poll, so one that gets lost does not fail the test. The
    // output may hold them several times; one of each is enough.
    const bool printed = waitFor([&] {
        for (const std::string* text : {&custom, &kvm}) {
            // The length leaves out the terminating zero. The cast is needed because the frame's
            // text pointer is not const.
            const RVXlib_metadata_frame_t upstream{static_cast<int>(text->size()), RVXlib_send_timecode_synthesize,
                                                   const_cast<char*>(text->c_str())};
            RVXlib_recv_send_metadata(receiver_, &upstream);
        }
        const std::string printout = output->text();
        return printout.find("Received meta-data : <custom_xml value=\"1\"/>\n") != std::string::npos &&
               printout.find(kvm_printout) != std::string::npos;
    });
    const std::string printout = output->text();
    output.reset();
    EXPECT_TRUE(got_frame);
    EXPECT_TRUE(printed);
    EXPECT_NE(printout.find("RVXlib_send_create created : TESTHOST (Patternfeed)\n"), std::string::npos);
}

// The SDK announces "MACHINE (Patternfeed<suffix>)" only up to 250 bytes: a suffix that would make
// the name longer is cut at a character boundary to what fits, and a name that cannot be
// announced at all is never reported as created.
class SourceNameTest : public SenderEngineTest {
protected:
    // Starts sending on a machine of that name, standard output captured; gives how the source
    // was named.
    std::optional<SourceNaming> sendOnMachineNamed(const std::string& machine) {
        // Has to be written before the picture is submitted, since the sender takes its machine
        // name from here. The temporary stream closes at the end of the statement, so the file is
        // complete by then. The name goes into the JSON unescaped, so it must not contain quotes
        // or backslashes.
        std::ofstream(dir_.file("home/.rvx/rvx-config.v1.json")) << R"({"rvx": {"machinename": ")" << machine << R"("}})";
        hooks_.source_named = [this](const SourceNaming& naming) {
            // The hook may run on an engine thread while the test looks at the list, so both sides
            // take this mutex.
            std::lock_guard lock(texts_mutex_);
            namings_.push_back(naming);
        };
        setEngineHooks(hooks_);
        output_.emplace(dir_.file("stdout.txt"));
        if (!output_->capturing()) return std::nullopt;
        submitBars();
        // The result is not used: after a timeout the list is still empty and the check below
        // returns nullopt. The lock is taken anew for each poll, which lets the hook in between.
        waitFor([&] {
            std::lock_guard lock(texts_mutex_);
            return !namings_.empty();
        });
        std::lock_guard lock(texts_mutex_);
        if (namings_.empty()) return std::nullopt;
        return namings_.front();
    }

    // What was printed; standard output goes back to the terminal.
    std::string printed() {
        // Read first, because the reset destroys the capture object. Calling this a second time in
        // a test would use an empty optional.
        const std::string text = output_->text();
        output_.reset();
        return text;
    }

    // Restores standard output even when a test stopped early; resetting an already empty optional
    // does nothing. The suffix is a global setting and would otherwise carry over into the next
    // test.
    void TearDown() override {
        output_.reset();
        SenderEngineTest::TearDown();
        engineSettings().source_name_suffix.clear();
    }

    // Filled by the hook in the order of the calls and guarded by texts_mutex_; the tests use the
    // first entry.
    std::vector<SourceNaming> namings_;
    std::optional<patternfeed_test::CapturedStdout> output_;
};

TEST_F(SourceNameTest, ASuffixTooLongForTheNameIsCutAndTheSourceFound) {
    const std::string machine(201, 'M');
    const std::string suffix = " Studio " + patternfeed_test::repeated("\xC3\xA9", 30);  // 30 times é
    engineSettings().source_name_suffix = suffix;
    const auto naming = sendOnMachineNamed(machine);
    ASSERT_TRUE(naming);
    // 201 + " (" + "Patternfeed" leave 35 bytes of suffix, which would end inside an é: 34 are kept.
    const std::string kept = " Studio " + patternfeed_test::repeated("\xC3\xA9", 13);
    EXPECT_EQ(naming->name, machine + " (Patternfeed" + kept + ")");
    // 201 for the machine, 2 for " (", 11 for "Patternfeed", 34 for the suffix and 1 for ")". The
    // limit is 250, but a further é needs two bytes.
    EXPECT_EQ(naming->name.size(), 249u);
    EXPECT_TRUE(naming->announced);
    EXPECT_EQ(naming->note, "The name suffix was cut from 68 to 34 bytes, as a source name may have at most 250 bytes.");
    // The name reported is the one receivers find.
    connect(naming->name);
    RVXlib_video_frame_v2_t frame{};
    EXPECT_TRUE(captureVideo(frame));
    // The frame starts zeroed, so a null pointer here means that nothing was captured and there is
    // nothing to free.
    if (frame.p_data) RVXlib_recv_free_video_v2(receiver_, &frame);
    const std::string printout = printed();
    EXPECT_NE(printout.find("RVXlib_send_create created : " + naming->name + "\n"), std::string::npos) << printout;
    // Searches without the closing bracket, so the uncut suffix is found whatever follows it.
    EXPECT_EQ(printout.find("created : " + machine + " (Patternfeed" + suffix), std::string::npos) << printout;
}

TEST_F(SourceNameTest, ANameThatCannotBeAnnouncedIsNotReportedAsCreated) {
    // The machine's name alone leaves no room for "Patternfeed".
    const std::string machine(245, 'M');
    const auto naming = sendOnMachineNamed(machine);
    ASSERT_TRUE(naming);
    EXPECT_FALSE(naming->announced);
    EXPECT_EQ(naming->name, machine + " (Patternfeed)");
    // 245 bytes of machine name plus the 14 of " (Patternfeed)" make 259. Without a suffix there
    // is nothing left to cut.
    EXPECT_EQ(naming->note, "Not announced: receivers cannot find this source, as its full name has 259 bytes, more than "
                            "the 250 a source name may have.");
    const std::string printout = printed();
    EXPECT_EQ(printout.find("RVXlib_send_create created"), std::string::npos) << printout;
}

// A restart recreates the sender with the clocking of the new code.
TEST_F(SenderEngineTest, RestartsWithTheNewFrameRate) {
    submitBars();
    connect();
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureVideo(frame));
    RVXlib_recv_free_video_v2(receiver_, &frame);
    // After the stop, metadata is refused with -1, just as before the first submission.
    stopSenderThreads();
    EXPECT_FALSE(senderEngineRunning());
    EXPECT_EQ(sendMetadataText("<gone/>"), -1);
    submitBars(kBenchmarkRateCode, kProgressive);
    EXPECT_TRUE(senderEngineRunning());
    // The receiver is not connected anew: it has to pick up the recreated sender by itself. The
    // filter skips frames left over from the 25 frame sender.
    ASSERT_TRUE(captureVideo(frame, [](const auto& f) { return f.frame_rate_N == 60 && f.frame_rate_D == 1; }));
    EXPECT_EQ(frame.frame_format_type, RVXlib_frame_format_type_progressive);
    RVXlib_recv_free_video_v2(receiver_, &frame);
}

// 26FPS@25FPS declares 25 frames a second on an unclocked sender.
TEST_F(SenderEngineTest, FastTwentyFiveDeclaresTwentyFive) {
    submitBars(kFastTwentyFiveRateCode, kProgressive);
    connect();
    RVXlib_video_frame_v2_t frame{};
    ASSERT_TRUE(captureVideo(frame));
    EXPECT_EQ(frame.frame_rate_N, 30000);
    EXPECT_EQ(frame.frame_rate_D, 1200);
    RVXlib_recv_free_video_v2(receiver_, &frame);
}

TEST(CapabilityElement, ListsTheCapabilitiesInOrder) {
    EXPECT_EQ(capabilityElement(false, "http://example.com/control"),
              "<rvx_capabilities krv_kvm=\"true\" kvm_is_supported=\"true\" krv_ptz=\"true\" krv_pan_tilt=\"true\" "
              "krv_zoom=\"true\" krv_iris=\"true\" krv_white_balance=\"true\" krv_exposure=\"true\" krv_record=\"true\" "
              "web_control=\"http://example.com/control\" rvx_type=\"RVX\"/>");
    // With true as first argument krv_ptz comes before krv_kvm, the reverse of the order above.
    // The address goes into an XML attribute, so its quote and ampersand must come out escaped.
    EXPECT_EQ(capabilityElement(true, "a\"b&c").rfind("<rvx_capabilities krv_ptz=\"true\" krv_kvm=\"true\"", 0), 0u);
    EXPECT_NE(capabilityElement(true, "a\"b&c").find("web_control=\"a&quot;b&amp;c\""), std::string::npos);
}

}  // namespace
