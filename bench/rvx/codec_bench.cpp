// The picture codecs of librvx on 1080p test pictures: encode and decode time a frame, the data
// rate at 60 frames a second, and luma PSNR. Prints figures; run under `taskset -c 0,1` to hold
// it to two cores.
#include "codec/video_codec.h"
#include "signals/test_picture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 30;
constexpr int kWidth = 1920, kHeight = 1080;

double medianMs(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void measure(const char* label, std::uint32_t fourcc, rvx::wire::VideoCodec codec, int quality, bool moving) {
    std::vector<std::vector<std::uint8_t>> pictures(moving ? 16 : 1);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        rvx::tools::drawTestPicture(fourcc, kWidth, kHeight, moving ? static_cast<std::int64_t>(i) : -1, pictures[i]);
    }
    const int line = kWidth * (fourcc == rvx::kFourccBgra ? 4 : 2);
    std::vector<double> encode_ms, decode_ms;
    double bytes = 0, worst_psnr = 99.0;
    rvx::Bytes coded;
    std::vector<std::uint8_t> decoded(rvx::tightSize(fourcc, kWidth, kHeight));
    for (int run = 0; run < kRuns; ++run) {
        const auto& picture = pictures[static_cast<std::size_t>(run) % pictures.size()];
        const rvx::PictureView view{kWidth, kHeight, fourcc, picture.data(), line};
        coded.clear();
        auto start = std::chrono::steady_clock::now();
        rvx::codec::encodePicture(view, codec, quality, coded);
        encode_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::string error;
        start = std::chrono::steady_clock::now();
        if (!rvx::codec::decodePicture(codec, coded.data(), coded.size(), fourcc, kWidth, kHeight, decoded.data(),
                                       error)) {
            std::printf("%s: decoding failed: %s\n", label, error.c_str());
            return;
        }
        decode_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        bytes += static_cast<double>(coded.size());
        worst_psnr = std::min(worst_psnr, rvx::tools::lumaPsnr(fourcc, kWidth, kHeight, picture.data(), decoded.data()));
    }
    const double mbit_at_60 = bytes / kRuns * 8 * 60 / 1e6;
    std::printf("%-34s encode %6.2f ms  decode %6.2f ms  %8.1f Mbit/s at 60 fps  luma PSNR %5.1f dB\n", label,
                medianMs(encode_ms), medianMs(decode_ms), mbit_at_60, worst_psnr);
}

}  // namespace

int main() {
    using rvx::wire::VideoCodec;
    std::printf("1920x1080, median of %d frames, codec quality 100 unless noted\n", kRuns);
    measure("UYVY JPEG 4:2:2, bars", rvx::kFourccUyvy, VideoCodec::jpeg422, 100, false);
    measure("UYVY JPEG 4:2:2, moving picture", rvx::kFourccUyvy, VideoCodec::jpeg422, 100, true);
    measure("UYVY JPEG 4:2:2, moving, quality 50", rvx::kFourccUyvy, VideoCodec::jpeg422, 50, true);
    measure("BGRA zstd (lossless), moving", rvx::kFourccBgra, VideoCodec::zstd, 100, true);
    measure("P216 zstd (lossless), moving", rvx::kFourccP216, VideoCodec::zstd, 100, true);
    measure("UYVY raw copy, moving", rvx::kFourccUyvy, VideoCodec::raw, 100, true);
    return 0;
}
