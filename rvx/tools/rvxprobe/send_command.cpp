// rvxprobe send: a source with a moving test picture and a 1 kHz tone; prints what receivers
// send back (metadata texts, tally changes).
#include "arguments.h"
#include "commands.h"
#include "signals/test_picture.h"

#include "RVXlib.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace rvxprobe {
namespace {

std::atomic<bool> interrupted{false};

// Only sets a flag, since little else may be done inside a signal handler; the loop in runSend
// polls it.
void onSignal(int) { interrupted = true; }

// Filled by runSend before the video thread starts and only read after that, so it needs no lock.
// It has to outlive the thread, which uses it by reference.
struct PictureSettings {
    int width = 1920, height = 1080;
    uint32_t fourcc = RVXlib_FourCC_type_UYVY;
    int rate_n = 30, rate_d = 1;
    bool fields = false;
    std::string frame_metadata;
};

// Runs on the video thread until running is cleared. The loop has no wait of its own, so its pace
// is set by the send calls. The picture buffer is reused for each frame.
void sendPictures(RVXlib_send_instance_t sender, const PictureSettings& s, const std::atomic<bool>& running) {
    std::vector<uint8_t> picture;
    // Bytes per line of one plane: 1920 pixels take 7680 in BGRA and 3840 in UYVY or P216.
    const int line = s.width * (s.fourcc == RVXlib_FourCC_type_BGRA ? 4 : 2);
    for (int64_t frame = 0; running; ++frame) {
        rvx::tools::drawTestPicture(s.fourcc, s.width, s.height, frame, picture);
        RVXlib_video_frame_v2_t video{};
        video.xres = s.width;
        video.yres = s.height;
        video.FourCC = s.fourcc;
        video.frame_rate_N = s.rate_n;
        video.frame_rate_D = s.rate_d;
        video.picture_aspect_ratio = static_cast<float>(s.width) / static_cast<float>(s.height);
        video.frame_format_type = RVXlib_frame_format_type_progressive;
        video.timecode = RVXlib_send_timecode_synthesize;
        video.p_data = picture.data();
        video.line_stride_in_bytes = line;
        video.p_metadata = s.frame_metadata.empty() ? nullptr : s.frame_metadata.c_str();
        if (!s.fields) {
            RVXlib_send_send_video_v2(sender, &video);
            continue;
        }
        // Two fields from the one picture: even lines, then odd lines.
        video.yres = s.height / 2;
        video.line_stride_in_bytes = 2 * line;
        video.frame_format_type = RVXlib_frame_format_type_field_0;
        RVXlib_send_send_video_v2(sender, &video);
        video.p_data = picture.data() + line;
        video.frame_format_type = RVXlib_frame_format_type_field_1;
        RVXlib_send_send_video_v2(sender, &video);
    }
}

// Each buffer holds 960 / 48000 = 20 ms. Advancing first by the same 960 keeps the sine running on
// from buffer to buffer without a click.
void sendTone(RVXlib_send_instance_t sender, int channels, const std::atomic<bool>& running) {
    constexpr int kRate = 48000, kSamples = 960;
    std::vector<float> samples;
    for (int64_t first = 0; running; first += kSamples) {
        rvx::tools::drawTone(kRate, channels, kSamples, first, samples);
        RVXlib_audio_frame_v2_t audio{};
        audio.sample_rate = kRate;
        audio.no_channels = channels;
        audio.no_samples = kSamples;
        audio.timecode = RVXlib_send_timecode_synthesize;
        audio.p_data = samples.data();
        // Channels follow one another, 960 floats of 4 bytes each: 3840 bytes.
        audio.channel_stride_in_bytes = kSamples * 4;
        RVXlib_send_send_audio(sender, &audio);
    }
}

}  // namespace

// Checks the arguments, creates the sender and runs pictures and tone on two threads, while this
// thread sends metadata and prints what comes back. Ends on a signal or after --seconds, where 0
// means no time limit.
int runSend(int argc, char** argv) {
    Arguments args;
    std::string error;
    const std::vector<OptionSpec> options = {
        {"--size", true},      {"--fourcc", true},         {"--rate", true},     {"--unclocked", false},
        {"--seconds", true},   {"--capabilities", true},   {"--fields", false},  {"--frame-metadata", true},
        {"--metadata", true},  {"--channels", true},
    };
    if (!args.parse(argc, argv, 2, options, 1, error)) {
        complain("%s", error.c_str());
        return 2;
    }
    PictureSettings picture;
    const auto size = parseSize(args.value("--size", "1920x1080"));
    const auto fourcc = parseFourcc(args.value("--fourcc", "UYVY"));
    const auto rate = parseRate(args.value("--rate", "30/1"));
    const auto seconds = parseNumber(args.value("--seconds", "0"));
    const auto channels = parseNumber(args.value("--channels", "2"));
    if (!size || !fourcc || !rate || !seconds || *seconds < 0 || !channels || *channels < 1 || *channels > 64) {
        complain("bad --size, --fourcc, --rate, --seconds or --channels value");
        return 2;
    }
    picture.width = size->first;
    picture.height = size->second;
    picture.fourcc = *fourcc;
    picture.rate_n = rate->first;
    picture.rate_d = rate->second;
    picture.fields = args.has("--fields");
    picture.frame_metadata = args.value("--frame-metadata", "");
    // The drawing code fills two pixels at a time for UYVY and P216, hence the even width. Fields
    // need an even height so that both get the same number of lines.
    if (picture.width % 2 != 0 || picture.width > 8192 || picture.height > 4320 ||
        (picture.fields && picture.height % 2 != 0)) {
        complain("the picture must have an even width, at most 8192x4320 (and an even height for fields)");
        return 2;
    }

    if (!RVXlib_initialize()) {
        complain("this CPU cannot run RVX");
        return 1;
    }
    const std::string name = args.positional(0);
    const RVXlib_send_create_t create{name.c_str(), nullptr, !args.has("--unclocked"), true};
    RVXlib_send_instance_t sender = RVXlib_send_create(&create);
    if (!sender) {
        complain("cannot create the sender %s", name.c_str());
        return 1;
    }
    if (args.has("--capabilities")) {
        const std::string xml = args.value("--capabilities", "");
        RVXlib_metadata_frame_t frame{0, 0, const_cast<char*>(xml.c_str())};
        RVXlib_send_add_connection_metadata(sender, &frame);
    }
    const RVXlib_source_t* source = RVXlib_send_get_source_name(sender);
    std::printf("sending %s at %s\n", source->p_rvx_name, source->p_url_address);
    // A piped stdout is buffered, so without the flush a script waiting for the address would not
    // see it yet.
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::atomic<bool> running{true};
    // Both threads use locals of this function by reference, so they must be joined before it
    // returns.
    std::thread video([&] { sendPictures(sender, picture, running); });
    std::thread audio([&] { sendTone(sender, static_cast<int>(*channels), running); });

    const auto metadata_texts = args.values("--metadata");
    const auto start = std::chrono::steady_clock::now();
    auto next_metadata = start;
    while (!interrupted && (*seconds == 0 || std::chrono::steady_clock::now() - start <
                                                  std::chrono::duration<double>(*seconds))) {
        if (!metadata_texts.empty() && std::chrono::steady_clock::now() >= next_metadata) {
            for (const auto& text : metadata_texts) {
                RVXlib_metadata_frame_t frame{0, RVXlib_send_timecode_synthesize, const_cast<char*>(text.c_str())};
                RVXlib_send_send_metadata(sender, &frame);
            }
            // Steps from the planned time, not from now, so delays do not add up: a batch due at 1
            // s but sent at 1.07 s is followed by one due at 2 s.
            next_metadata += std::chrono::seconds(1);
        }
        RVXlib_metadata_frame_t metadata{};
        if (RVXlib_send_capture(sender, &metadata, 100) == RVXlib_frame_type_metadata) {
            std::printf("Received meta-data : %s\n", metadata.p_data);
            RVXlib_send_free_metadata(sender, &metadata);
        }
        RVXlib_tally_t tally{};
        if (RVXlib_send_get_tally(sender, &tally, 0)) {
            std::printf("tally program=%d preview=%d\n", tally.on_program, tally.on_preview);
        }
        std::fflush(stdout);
    }
    // Order matters: stop the loops, wait for both threads, and only then destroy the sender they
    // are using.
    running = false;
    video.join();
    audio.join();
    RVXlib_send_destroy(sender);
    RVXlib_destroy();
    return 0;
}

}  // namespace rvxprobe
