// The picture codecs of librvx on 1080p test pictures, coded as one 60 frames a second stream:
// wall time and CPU time a frame of encode and decode, the data rate, luma PSNR and the JPEG
// quality the rate control chose. Beside them, from the same run: plain libjpeg-turbo (one JPEG
// of the whole frame, one thread, accurate DCT, standard tables) at the bit rate the codec
// reached, and memcpy of the raw picture. Prints figures; run under `taskset -c 0,1` to hold it
// to two cores.
#include "codec/uyvy_planes.h"
#include "codec/video_codec.h"
#include "signals/test_picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <vector>

namespace {

// Even counts matter here: the 16-picture sets are gone through exactly twice, so each picture
// weighs the same in the averages, and a set of one picture is simply coded 32 times.
constexpr int kRuns = 32;
constexpr int kWidth = 1920, kHeight = 1080;
// Tells the codec how long a frame lasts. The printed Mbit/s figures use a literal 60 instead, so
// a change of rate has to be made in both places.
constexpr double kFramePeriodS = 1.0 / 60;
constexpr int kDefaultQuality = 100;
// Frames of a moving picture given to plain libjpeg-turbo at each quality it is tried at: all of
// the loop, as the codec gets them.
constexpr int kReferenceFrames = 16;

using Pictures = std::vector<std::vector<std::uint8_t>>;

// RUSAGE_SELF adds up user and system time over all threads of the process, so where a call
// spreads its work over several threads its CPU time can exceed its wall time.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Takes a copy because it sorts, and needs at least one value. With an even count it gives the
// upper of the two middle values: for 32 runs that is index 16, the 17th smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Wall and process CPU time of one call, in ms.
struct Timing {
    std::vector<double> wall_ms, cpu_ms;
    // The wall clock is read inside the two CPU readings, so the cost of getrusage does not count
    // towards the wall time.
    void measure(const std::function<void()>& call) {
        const double cpu = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        call();
        wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu_ms.push_back(cpuMs() - cpu);
    }
    std::string text() const {
        char out[64];
        // The two medians are taken separately, so they may come from different calls.
        std::snprintf(out, sizeof out, "%5.2f ms (CPU %5.2f ms)", median(wall_ms), median(cpu_ms));
        return out;
    }
};

// Each picture starts as an empty vector, so draw has to size it as well as fill it. It gets the
// picture's index, from 0 to count - 1. Drawing everything beforehand keeps it out of the measured
// times.
Pictures makePictures(const std::function<void(std::int64_t, std::vector<std::uint8_t>&)>& draw, int count) {
    Pictures pictures(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) draw(i, pictures[static_cast<std::size_t>(i)]);
    return pictures;
}

// 4:2:2 planes without padding: u and v are half as wide as y but have just as many rows.
struct Planes {
    std::vector<std::uint8_t> y, u, v;
};

Planes splitPicture(const std::vector<std::uint8_t>& uyvy) {
    Planes p{std::vector<std::uint8_t>(kWidth * kHeight), std::vector<std::uint8_t>(kWidth / 2 * kHeight),
             std::vector<std::uint8_t>(kWidth / 2 * kHeight)};
    // Offsets are in bytes: row 1 begins at 3840 in the UYVY picture, at 1920 in y and at 960 in u
    // and v.
    for (int r = 0; r < kHeight; ++r) {
        rvx::codec::splitUyvyRow(uyvy.data() + r * kWidth * 2, kWidth, p.y.data() + r * kWidth,
                                 p.u.data() + r * kWidth / 2, p.v.data() + r * kWidth / 2);
    }
    return p;
}

// Plain libjpeg-turbo at one quality: bytes and luma PSNR over the reference frames, and the
// times of the last frame.
struct PlainResult {
    double bytes = 0, psnr = 0, encode_ms = 0, decode_ms = 0;
};

// Works on separate planes, and splitting, joining and the PSNR lie outside the timed spans, so
// the times hold the JPEG coding alone. The sums are divided by the frame count as they grow,
// which makes psnr the mean of the frames' dB values.
PlainResult plainJpeg(const Pictures& pictures, int quality) {
    tjhandle compressor = tjInitCompress(), decompressor = tjInitDecompress();
    PlainResult result;
    // tjBufSize gives the largest size a JPEG of this format can take, which TJFLAG_NOREALLOC
    // relies on: the compressor then writes into this buffer and never replaces it, so jpeg.data()
    // is still the right address when decoding.
    std::vector<std::uint8_t> jpeg(tjBufSize(kWidth, kHeight, TJSAMP_422));
    Planes decoded{std::vector<std::uint8_t>(kWidth * kHeight), std::vector<std::uint8_t>(kWidth / 2 * kHeight),
                   std::vector<std::uint8_t>(kWidth / 2 * kHeight)};
    std::vector<std::uint8_t> joined(static_cast<std::size_t>(kWidth) * kHeight * 2);
    const int frames = std::min<int>(kReferenceFrames, static_cast<int>(pictures.size()));
    for (int f = 0; f < frames; ++f) {
        const auto& picture = pictures[static_cast<std::size_t>(f)];
        const Planes planes = splitPicture(picture);
        const unsigned char* sources[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
        unsigned char* buffer = jpeg.data();
        // Goes in as the room in the buffer and comes back as the length of the JPEG, so it must
        // be set anew for each frame.
        unsigned long size = jpeg.size();
        auto start = std::chrono::steady_clock::now();
        // The null strides mean that each plane's rows follow one another without padding, as
        // splitPicture lays them out.
        tjCompressFromYUVPlanes(compressor, sources, kWidth, nullptr, kHeight, TJSAMP_422, &buffer, &size, quality,
                                TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT);
        result.encode_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        unsigned char* targets[3] = {decoded.y.data(), decoded.u.data(), decoded.v.data()};
        start = std::chrono::steady_clock::now();
        tjDecompressToYUVPlanes(decompressor, jpeg.data(), size, targets, kWidth, nullptr, kHeight,
                                TJFLAG_ACCURATEDCT);
        result.decode_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The planes are joined to UYVY again so that the PSNR is taken by the same function, on
        // the same layout, as for librvx.
        for (int r = 0; r < kHeight; ++r) {
            rvx::codec::joinUyvyRow(decoded.y.data() + r * kWidth, decoded.u.data() + r * kWidth / 2,
                                    decoded.v.data() + r * kWidth / 2, kWidth, joined.data() + r * kWidth * 2);
        }
        result.bytes += static_cast<double>(size) / frames;
        result.psnr += rvx::tools::lumaPsnr(rvx::kFourccUyvy, kWidth, kHeight, picture.data(), joined.data()) / frames;
    }
    tjDestroy(compressor);
    tjDestroy(decompressor);
    return result;
}

// Plain libjpeg-turbo's PSNR at `bytes` a frame: between the two qualities whose sizes hold it.
void printPlainAt(const Pictures& pictures, double bytes) {
    int low = 1, high = 100;
    PlainResult below = plainJpeg(pictures, low), above = plainJpeg(pictures, high);
    // Outside the sizes of qualities 1 and 100 there are no two results to interpolate between, so
    // the nearer end is printed instead.
    if (bytes <= below.bytes || bytes >= above.bytes) {
        const PlainResult& edge = bytes <= below.bytes ? below : above;
        std::printf("    plain libjpeg-turbo: needs %s than its quality %d for this rate (%.1f Mbit/s, %.2f dB)\n",
                    bytes <= below.bytes ? "less" : "more", bytes <= below.bytes ? low : high,
                    edge.bytes * 8 * 60 / 1e6, edge.psnr);
        return;
    }
    // Throughout, below.bytes <= bytes < above.bytes, and the loop ends with neighbouring
    // qualities. The first middle is 50; if its size fits, the next is 75, otherwise 25.
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        const PlainResult at = plainJpeg(pictures, middle);
        if (at.bytes <= bytes) {
            low = middle;
            below = at;
        } else {
            high = middle;
            above = at;
        }
    }
    // The divisor is above zero, as bytes lies under above.bytes and not under below.bytes. With
    // sizes of 100000 and 120000 and a target of 105000 the share is 0.25, so 40 dB and 42 dB give
    // 40.5 dB.
    const double share = (bytes - below.bytes) / (above.bytes - below.bytes);
    const double psnr = below.psnr + share * (above.psnr - below.psnr);
    // The PSNR is interpolated but the times are not: they are those of the higher of the two
    // qualities.
    std::printf("    plain libjpeg-turbo at the same rate (between its qualities %d and %d): luma PSNR %5.2f dB, "
                "one thread: encode %5.2f ms, decode %5.2f ms\n",
                low, high, psnr, above.encode_ms, above.decode_ms);
}

// One encoder and one decoder serve all the runs, so whatever they keep from frame to frame
// carries over as in a real stream. Separate objects for each call keep one test from influencing
// the next.
void measureJpeg(const char* label, const Pictures& pictures, int quality, bool with_reference) {
    rvx::codec::PictureEncoder encoder;
    rvx::codec::PictureDecoder decoder;
    Timing encode, decode;
    double bytes = 0, psnr = 0, worst_bytes = 0;
    // The limits start at opposite ends so that the first frame sets both: a first quality of 80
    // gives 80..80.
    int lowest_quality = 100, highest_quality = 0;
    rvx::Bytes coded;
    std::vector<std::uint8_t> decoded(rvx::tightSize(rvx::kFourccUyvy, kWidth, kHeight));
    for (int run = 0; run < kRuns; ++run) {
        const auto& picture = pictures[static_cast<std::size_t>(run) % pictures.size()];
        const rvx::PictureView view{kWidth, kHeight, rvx::kFourccUyvy, picture.data(), kWidth * 2};
        // Emptied outside the timed call, so that coded.size() below counts this frame alone.
        coded.clear();
        encode.measure([&] {
            encoder.encode(view, rvx::wire::VideoCodec::jpeg422, quality, kFramePeriodS, coded);
        });
        std::string error;
        bool ok = true;
        decode.measure([&] {
            ok = decoder.decode(rvx::wire::VideoCodec::jpeg422, coded.data(), coded.size(), rvx::kFourccUyvy, kWidth,
                                kHeight, kFramePeriodS, decoded.data(), error);
        });
        // A failed decode ends this test without its line of figures, since averages over fewer
        // than kRuns frames would be wrong: each share is already divided by kRuns.
        if (!ok) {
            std::printf("%s: decoding failed: %s\n", label, error.c_str());
            return;
        }
        bytes += static_cast<double>(coded.size()) / kRuns;
        worst_bytes = std::max(worst_bytes, static_cast<double>(coded.size()));
        psnr += rvx::tools::lumaPsnr(rvx::kFourccUyvy, kWidth, kHeight, picture.data(), decoded.data()) / kRuns;
        // Has to be read before the next encode, as it describes the latest frame.
        const auto setting = encoder.lastJpegSetting();
        // Smoothed frames count as quality 0.
        const int chosen = setting.smooth ? 0 : setting.quality;
        lowest_quality = std::min(lowest_quality, chosen);
        highest_quality = std::max(highest_quality, chosen);
    }
    // Bytes a frame times 8 bits times 60 frames gives the rate: 500000 bytes come to 240 Mbit/s.
    // The largest frame is shown as the rate a stream of such frames would have.
    std::printf("%-30s encode %s  decode %s  %6.1f Mbit/s (largest frame %6.1f)  luma PSNR %5.2f dB  JPEG quality "
                "%d..%d (0: smoothed)\n",
                label, encode.text().c_str(), decode.text().c_str(), bytes * 8 * 60 / 1e6, worst_bytes * 8 * 60 / 1e6,
                psnr, lowest_quality, highest_quality);
    if (with_reference) printPlainAt(pictures, bytes);
}

// Draws its own pictures because they depend on fourcc. No PSNR is printed, as the coding is meant
// to lose nothing.
void measureLossless(const char* label, std::uint32_t fourcc) {
    const Pictures pictures = makePictures(
        [&](std::int64_t i, std::vector<std::uint8_t>& out) { rvx::tools::drawTestPicture(fourcc, kWidth, kHeight, i, out); },
        16);
    rvx::codec::PictureEncoder encoder;
    rvx::codec::PictureDecoder decoder;
    Timing encode, decode;
    double bytes = 0;
    rvx::Bytes coded;
    std::vector<std::uint8_t> decoded(rvx::tightSize(fourcc, kWidth, kHeight));
    // The row length follows from the pixel format, so it cannot be the fixed kWidth * 2 of the
    // UYVY tests.
    const int line = static_cast<int>(rvx::rowBytes(fourcc, kWidth));
    for (int run = 0; run < kRuns; ++run) {
        const auto& picture = pictures[static_cast<std::size_t>(run) % pictures.size()];
        const rvx::PictureView view{kWidth, kHeight, fourcc, picture.data(), line};
        coded.clear();
        encode.measure([&] { encoder.encode(view, rvx::wire::VideoCodec::zstd, 100, kFramePeriodS, coded); });
        std::string error;
        decode.measure([&] {
            decoder.decode(rvx::wire::VideoCodec::zstd, coded.data(), coded.size(), fourcc, kWidth, kHeight,
                           kFramePeriodS, decoded.data(), error);
        });
        bytes += static_cast<double>(coded.size()) / kRuns;
    }
    std::printf("%-30s encode %s  decode %s  %6.1f Mbit/s\n", label, encode.text().c_str(), decode.text().c_str(),
                bytes * 8 * 60 / 1e6);
}

void measureCopies(const Pictures& pictures) {
    // Sized from the first picture, so all pictures given must have the same size.
    std::vector<std::uint8_t> target(pictures[0].size());
    Timing plain, ours;
    for (int run = 0; run < kRuns; ++run) {
        const auto& picture = pictures[static_cast<std::size_t>(run) % pictures.size()];
        plain.measure([&] { std::memcpy(target.data(), picture.data(), picture.size()); });
        const rvx::PictureView view{kWidth, kHeight, rvx::kFourccUyvy, picture.data(), kWidth * 2};
        ours.measure([&] { rvx::codec::copyPicture(view, target.data()); });
    }
    std::printf("%-30s %s\n", "memcpy of a UYVY frame", plain.text().c_str());
    std::printf("%-30s %s\n", "raw copy (librvx)", ours.text().c_str());
}

}  // namespace

int main() {
    // The budget is bits a pixel times pixels times 60: at 2 bits a pixel it would be 248.8
    // Mbit/s.
    std::printf("1920x1080 UYVY as a 60 fps stream, median of %d frames; codec quality %d (the default, a budget "
                "of %.0f Mbit/s) unless noted\n",
                kRuns, kDefaultQuality,
                rvx::codec::budgetBitsPerPixel(kDefaultQuality) * kWidth * kHeight * 60 / 1e6);
    using rvx::tools::drawTestPicture;
    // The index is ignored and -1 passed instead; one picture is enough, as every run codes the
    // same one.
    const Pictures bars = makePictures(
        [](std::int64_t, std::vector<std::uint8_t>& out) { drawTestPicture(rvx::kFourccUyvy, kWidth, kHeight, -1, out); },
        1);
    // The moving sets are held in memory whole: 16 UYVY pictures of 4147200 bytes are about 66 MB
    // a set.
    const Pictures moving = makePictures(
        [](std::int64_t i, std::vector<std::uint8_t>& out) { drawTestPicture(rvx::kFourccUyvy, kWidth, kHeight, i, out); },
        16);
    const Pictures grain = makePictures(
        [](std::int64_t i, std::vector<std::uint8_t>& out) { rvx::tools::drawGrainPicture(kWidth, kHeight, i, out); },
        16);
    const Pictures noise = makePictures(
        [](std::int64_t i, std::vector<std::uint8_t>& out) { rvx::tools::drawNoisePicture(kWidth, kHeight, i, out); },
        16);
    measureJpeg("JPEG 4:2:2, bars", bars, kDefaultQuality, true);
    measureJpeg("JPEG 4:2:2, moving bars", moving, kDefaultQuality, false);
    measureJpeg("JPEG 4:2:2, camera grain", grain, kDefaultQuality, true);
    measureJpeg("JPEG 4:2:2, camera grain, q 50", grain, 50, true);
    measureJpeg("JPEG 4:2:2, noise", noise, kDefaultQuality, true);
    measureLossless("BGRA zstd (lossless), moving", rvx::kFourccBgra);
    measureLossless("P216 zstd (lossless), moving", rvx::kFourccP216);
    measureCopies(grain);
    return 0;
}
