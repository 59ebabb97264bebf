/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print or write into values that
 * tests can compare. Stream facts and the frame count come from ffprobe's printed text. Decoded
 * sound and pictures go through a headerless raw file beside the recording, which is read back
 * whole and then deleted. The output names are fixed suffixes on the input path, so two
 * simultaneous decodes of one kind on one path would collide.
 */
#include "recording_probe.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "child_process.h"

namespace {

std::string run(std::vector<std::string> argv, int& status) {
    rvx::test::ChildProcess tool(std::move(argv));
    // Waits at most 120 s; a wait that yields no exit status becomes -1, which callers see as a
    // failure.
    status = tool.wait(120'000).value_or(-1);
    return tool.output();
}

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as no bytes, so the decoders then return an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

const ProbedStream* ProbedFile::video() const {
    // The pointer returned points into `streams`, so it lasts only while this object lives and the
    // vector is unchanged.
    for (const ProbedStream& stream : streams)
        if (stream.type == "video") return &stream;
    return nullptr;
}

const ProbedStream* ProbedFile::audio() const {
    for (const ProbedStream& stream : streams)
        if (stream.type == "audio") return &stream;
    return nullptr;
}

ProbedFile probeRecording(const std::string& path) {
    ProbedFile probed;
    int status = -1;
    const std::string output =
        run({"/usr/bin/ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path}, status);
    // With exceptions off, text that is not JSON comes back as a discarded value, tested below.
    const auto json = nlohmann::json::parse(output, nullptr, false);
    if (status != 0 || json.is_discarded() || !json.contains("format")) {
        probed.error = output;
        return probed;
    }
    probed.readable = true;
    probed.duration = std::stod(json["format"].value("duration", "0"));
    for (const auto& entry : json.value("streams", nlohmann::json::array())) {
        ProbedStream stream;
        stream.type = entry.value("codec_type", "");
        stream.codec = entry.value("codec_name", "");
        stream.profile = entry.value("profile", "");
        stream.width = entry.value("width", 0);
        stream.height = entry.value("height", 0);
        stream.frameRate = entry.value("r_frame_rate", "");
        stream.fieldOrder = entry.value("field_order", "");
        stream.colourSpace = entry.value("color_space", "");
        stream.pixelFormat = entry.value("pix_fmt", "");
        stream.channels = entry.value("channels", 0);
        // ffprobe writes this number as a JSON string, hence the text default; a stream without a
        // rate, such as video, gets 0.
        stream.sampleRate = std::stoi(entry.value("sample_rate", "0"));
        probed.streams.push_back(stream);
    }
    return probed;
}

std::vector<float> decodedSound(const std::string& path) {
    const std::string out = path + ".sound.f32";
    int status = -1;
    // The pan filter takes channel 0 alone instead of mixing the channels down.
    run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:a:0", "-af", "pan=mono|c0=c0", "-f", "f32le", out},
        status);
    const std::vector<char> bytes = fileBytes(out);
    std::remove(out.c_str());
    // Whole samples only: 10 bytes give 2 floats, and the copy takes 8.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<double> decodedPictureLevels(const std::string& path) {
    const std::string out = path + ".pictures.gray";
    int status = -1;
    // Passthrough neither repeats nor drops pictures to even out the rate, so each decoded picture
    // yields one 8x8 grey block of 64 bytes.
    run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
         "scale=8:8", "-pix_fmt", "gray", "-f", "rawvideo", out},
        status);
    const std::vector<char> bytes = fileBytes(out);
    std::remove(out.c_str());
    std::vector<double> levels;
    for (std::size_t at = 0; at + 64 <= bytes.size(); at += 64) {
        double sum = 0;
        // Plain char may be signed; without the cast a level of 200 would add -56.
        for (std::size_t i = 0; i < 64; ++i) sum += static_cast<unsigned char>(bytes[at + i]);
        levels.push_back(sum / 64.0);
    }
    return levels;
}

std::vector<unsigned char> decodedFirstPictureUyvy(const std::string& path) {
    const std::string out = path + ".first.uyvy";
    int status = -1;
    run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:v:0", "-frames:v", "1", "-pix_fmt", "uyvy422",
         "-f", "rawvideo", out},
        status);
    const std::vector<char> bytes = fileBytes(out);
    std::remove(out.c_str());
    return {bytes.begin(), bytes.end()};
}

int decodedFrameCount(const std::string& path) {
    int status = -1;
    // Dropping the csv section name leaves the number first, where atoi can read it.
    const std::string output = run({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path},
                                   status);
    return status == 0 ? std::atoi(output.c_str()) : -1;
}
