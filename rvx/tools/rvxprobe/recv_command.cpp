// rvxprobe recv: receives one source for a while and prints what arrived as one JSON line.
#include "arguments.h"
#include "commands.h"
#include "json_line.h"
#include "source_lookup.h"

#include "RVXlib.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace rvxprobe {
namespace {

// Texts beyond the first 100 are freed without being kept or counted, which bounds the memory and
// the JSON line.
constexpr std::size_t kMaxMetadataKept = 100;
// Bounds only the name lookup; the time given by --seconds starts after it.
constexpr int kLookupTimeoutMs = 5000;

// Reads the code from its lowest byte up: 0x59565955 gives 0x55, 0x59, 0x56, 0x59, which is
// "UYVY".
std::string fourccText(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xff);
    return text;
}

// Everything the capture loop gathers, filled by takeVideo, takeAudio and runRecv and turned into
// JSON at the end. Counters and sums cover the whole run, while the picture format, audio format
// and video metadata describe the latest frame only.
struct Reception {
    int64_t video_frames = 0;
    std::chrono::steady_clock::time_point first_video, last_video;
    // Format fields only: takeVideo clears the data and metadata pointers, because runRecv frees
    // the frame right after.
    RVXlib_video_frame_v2_t last{};
    std::optional<int64_t> timecode_first;
    // Between one picture and the next: the largest step of the timecode, and how often it did
    // not move forward (pictures shown twice or out of order).
    int64_t timecode_last = 0, timecode_step_max = 0, timecode_backwards = 0;
    std::optional<std::string> video_metadata;
    std::vector<uint8_t> last_pixels;
    int64_t audio_frames = 0;
    int audio_channels = 0, audio_sample_rate = 0, audio_samples = 0;
    double audio_peak = 0, audio_square_sum = 0;
    int64_t audio_sample_count = 0;
    std::vector<std::string> metadata;
    int status_changes = 0;
    bool ptz_supported = false;
    std::optional<std::string> web_control;
    std::optional<std::string> transport;  // the last one a connection used
};

// The first picture sets the starting time and timecode, and later ones are compared with the one
// just before. Timecodes 100, 133, 133, 166 give a largest step of 33 and one backwards count,
// since an equal timecode also counts. After a step back, the next comparison starts from the
// lower value.
void takeVideo(Reception& r, const RVXlib_video_frame_v2_t& frame, bool keep_pixels) {
    const auto now = std::chrono::steady_clock::now();
    if (r.video_frames == 0) {
        r.first_video = now;
        r.timecode_first = frame.timecode;
    } else if (frame.timecode <= r.timecode_last) {
        ++r.timecode_backwards;
    } else {
        r.timecode_step_max = std::max(r.timecode_step_max, frame.timecode - r.timecode_last);
    }
    r.timecode_last = frame.timecode;
    r.last_video = now;
    ++r.video_frames;
    r.last = frame;
    r.last.p_data = nullptr;
    r.last.p_metadata = nullptr;
    // Copies the text while the frame is still held; a picture without metadata clears what an
    // earlier one left.
    r.video_metadata = frame.p_metadata ? std::optional<std::string>(frame.p_metadata) : std::nullopt;
    if (keep_pixels) {
        // Captured pictures are tightly packed; P216 has two planes.
        const std::size_t planes = frame.FourCC == RVXlib_FourCC_type_P216 ? 2 : 1;
        // For UYVY at 1920x1080 with a stride of 3840 this is 3840 * 1080 = 4147200 bytes; P216
        // doubles it for the second plane.
        const std::size_t bytes = static_cast<std::size_t>(frame.line_stride_in_bytes) * frame.yres * planes;
        r.last_pixels.assign(frame.p_data, frame.p_data + bytes);
    }
}

// Adds one buffer to the running peak and sum of squares. All channels share one figure, so a
// silent channel lowers the RMS.
void takeAudio(Reception& r, const RVXlib_audio_frame_v2_t& frame) {
    ++r.audio_frames;
    r.audio_channels = frame.no_channels;
    r.audio_sample_rate = frame.sample_rate;
    r.audio_samples = frame.no_samples;
    for (int c = 0; c < frame.no_channels; ++c) {
        // Channels lie one after another and their stride is in bytes, so the offset is added to a
        // byte pointer before the cast to float.
        const float* samples = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(frame.p_data) +
                                                              static_cast<std::size_t>(c) * frame.channel_stride_in_bytes);
        for (int i = 0; i < frame.no_samples; ++i) {
            const double v = samples[i];
            r.audio_peak = std::max(r.audio_peak, std::fabs(v));
            r.audio_square_sum += v * v;
        }
    }
    r.audio_sample_count += static_cast<int64_t>(frame.no_channels) * frame.no_samples;
}

// Returns -1 for unknown text, which runRecv rejects as a wrong argument.
int colourFormatFor(const std::string& text) {
    if (text == "uyvy-bgra") return RVXlib_recv_color_format_UYVY_BGRA;
    if (text == "bgra") return RVXlib_recv_color_format_BGRA;
    if (text == "best") return RVXlib_recv_color_format_best;
    return -1;
}

}  // namespace

// Checks the arguments, finds the source, captures until the time or the frame count is reached,
// then prints one JSON line. A run in which nothing arrives still prints the line and returns 0; a
// failed lookup, receiver or file write returns 1 without it.
int runRecv(int argc, char** argv) {
    Arguments args;
    std::string error;
    const std::vector<OptionSpec> options = {
        {"--seconds", true},       {"--frames", true},       {"--format", true},  {"--low-bandwidth", false},
        {"--audio-only", false},   {"--metadata-only", false}, {"--fields", false}, {"--save-frame", true},
        {"--send-metadata", true}, {"--tally", true},        {"--address", true}, {"--extra", true},
    };
    if (!args.parse(argc, argv, 2, options, 1, error)) {
        complain("%s", error.c_str());
        return 2;
    }
    const auto seconds = parseNumber(args.value("--seconds", "3"));
    const auto frames = parseNumber(args.value("--frames", "0"));
    const int colour_format = colourFormatFor(args.value("--format", "uyvy-bgra"));
    // --frames 0 means no frame limit, but --seconds must be above zero.
    if (!seconds || *seconds <= 0 || !frames || *frames < 0 || colour_format < 0) {
        complain("bad --seconds, --frames or --format value");
        return 2;
    }
    RVXlib_tally_t tally{false, false};
    // The option may be repeated, so program and preview can both be set. A wrong word ends the
    // run before the lookup has cost any time.
    for (const auto& t : args.values("--tally")) {
        if (t == "program") {
            tally.on_program = true;
        } else if (t == "preview") {
            tally.on_preview = true;
        } else {
            complain("--tally takes program or preview");
            return 2;
        }
    }

    // With --address the name is used as typed and findSource is skipped. Otherwise findSource
    // replaces it by the full name, which is also what the JSON line reports.
    FoundSource source{args.positional(0), args.value("--address", "")};
    if (source.address.empty() &&
        !findSource(args.positional(0), args.value("--extra", ""), kLookupTimeoutMs, source, error)) {
        complain("%s", error.c_str());
        return 1;
    }

    int bandwidth = RVXlib_recv_bandwidth_highest;
    // Later tests win: given together, --metadata-only overrides --audio-only, which overrides
    // --low-bandwidth.
    if (args.has("--low-bandwidth")) bandwidth = RVXlib_recv_bandwidth_lowest;
    if (args.has("--audio-only")) bandwidth = RVXlib_recv_bandwidth_audio_only;
    if (args.has("--metadata-only")) bandwidth = RVXlib_recv_bandwidth_metadata_only;
    const RVXlib_recv_create_v3_t settings{{source.name.c_str(), source.address.c_str()}, colour_format, bandwidth,
                                           args.has("--fields"), "rvxprobe"};
    RVXlib_recv_instance_t receiver = RVXlib_recv_create_v3(&settings);
    if (!receiver) {
        complain("cannot create a receiver for %s", source.name.c_str());
        return 1;
    }
    if (!args.values("--tally").empty()) RVXlib_recv_set_tally(receiver, &tally);

    Reception r;
    const bool keep_pixels = args.has("--save-frame");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(*seconds);
    bool metadata_sent = false;
    while (std::chrono::steady_clock::now() < deadline && (*frames == 0 || r.video_frames < *frames)) {
        // The texts wait for the first connection and are sent once; a later reconnect does not
        // repeat them.
        if (!metadata_sent && RVXlib_recv_get_no_connections(receiver) > 0) {
            for (const auto& text : args.values("--send-metadata")) {
                RVXlib_metadata_frame_t frame{0, RVXlib_send_timecode_synthesize, const_cast<char*>(text.c_str())};
                RVXlib_recv_send_metadata(receiver, &frame);
            }
            metadata_sent = true;
        }
        // A null result leaves the earlier value in place, so a transport seen once is still
        // reported.
        if (const char* transport = RVXlib_recv_get_transport(receiver)) r.transport = transport;
        RVXlib_video_frame_v2_t video{};
        RVXlib_audio_frame_v2_t audio{};
        RVXlib_metadata_frame_t metadata{};
        // Each frame is freed by the call for its own type, after the needed parts have been
        // copied into r.
        switch (RVXlib_recv_capture_v2(receiver, &video, &audio, &metadata, 100)) {
        case RVXlib_frame_type_video:
            takeVideo(r, video, keep_pixels);
            RVXlib_recv_free_video_v2(receiver, &video);
            break;
        case RVXlib_frame_type_audio:
            takeAudio(r, audio);
            RVXlib_recv_free_audio_v2(receiver, &audio);
            break;
        case RVXlib_frame_type_metadata:
            if (r.metadata.size() < kMaxMetadataKept) r.metadata.emplace_back(metadata.p_data);
            RVXlib_recv_free_metadata(receiver, &metadata);
            break;
        case RVXlib_frame_type_status_change: {
            ++r.status_changes;
            r.ptz_supported = RVXlib_recv_ptz_is_supported(receiver);
            const char* web = RVXlib_recv_get_web_control(receiver);
            // The text is copied before it is freed, and a null replaces an older value with
            // nothing.
            r.web_control = web ? std::optional<std::string>(web) : std::nullopt;
            RVXlib_recv_free_string(receiver, web);
            break;
        }
        default:
            break;
        }
    }
    int64_t video_bytes = 0, video_dropped = 0, video_lost = 0, audio_lost = 0, refused = 0;
    RVXlib_recv_get_performance(receiver, nullptr, &video_dropped, &video_bytes);
    RVXlib_recv_get_losses(receiver, &video_lost, &audio_lost, &refused);
    RVXlib_recv_destroy(receiver);

    // If no picture arrived, no file is written and the run still succeeds. A failed write returns
    // before the JSON line is printed.
    if (keep_pixels && !r.last_pixels.empty()) {
        FILE* file = std::fopen(args.value("--save-frame", "").c_str(), "wb");
        if (!file || std::fwrite(r.last_pixels.data(), 1, r.last_pixels.size(), file) != r.last_pixels.size()) {
            complain("cannot write %s: %s", args.value("--save-frame", "").c_str(), std::strerror(errno));
            if (file) std::fclose(file);
            return 1;
        }
        std::fclose(file);
    }

    const double span = std::chrono::duration<double>(r.last_video - r.first_video).count();
    // Counts the intervals, not the pictures: 91 pictures over 3 seconds give 90 / 3 = 30. Fewer
    // than two pictures, or no time between them, give 0.
    const double fps = r.video_frames >= 2 && span > 0 ? (r.video_frames - 1) / span : 0.0;
    const double rms = r.audio_sample_count ? std::sqrt(r.audio_square_sum / r.audio_sample_count) : 0.0;
    JsonLine out;
    out.text("source", source.name)
        .integer("video_frames", r.video_frames)
        .number("fps", fps)
        .integer("width", r.last.xres)
        .integer("height", r.last.yres)
        .text("fourcc", r.video_frames ? std::optional<std::string>(fourccText(r.last.FourCC)) : std::nullopt)
        .integer("frame_format", r.video_frames ? r.last.frame_format_type : -1)
        .integer("frame_rate_n", r.last.frame_rate_N)
        .integer("frame_rate_d", r.last.frame_rate_D)
        .number("aspect", r.last.picture_aspect_ratio);
    if (r.timecode_first) {
        out.integer("timecode_first", *r.timecode_first).integer("timecode_last", r.timecode_last);
    } else {
        out.text("timecode_first", std::nullopt).text("timecode_last", std::nullopt);
    }
    out.integer("timecode_step_max", r.timecode_step_max)
        .integer("timecodes_backwards", r.timecode_backwards)
        .text("video_metadata", r.video_metadata)
        .integer("audio_frames", r.audio_frames)
        .integer("audio_channels", r.audio_channels)
        .integer("audio_sample_rate", r.audio_sample_rate)
        .integer("audio_samples", r.audio_samples)
        .number("audio_peak", r.audio_peak)
        .number("audio_rms", rms)
        .texts("metadata", r.metadata)
        .integer("status_changes", r.status_changes)
        .boolean("ptz_supported", r.ptz_supported)
        .text("web_control", r.web_control)
        .integer("video_bytes_per_frame", r.video_frames ? video_bytes / r.video_frames : 0)
        .text("transport", r.transport)
        .integer("video_frames_dropped", video_dropped)
        .integer("video_frames_lost", video_lost)
        .integer("audio_buffers_lost", audio_lost)
        .integer("datagrams_refused", refused);
    std::printf("%s\n", out.str().c_str());
    return 0;
}

}  // namespace rvxprobe
