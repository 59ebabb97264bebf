// Codec data of pictures as a sender puts it on the wire, decoded as a receiver does. Three ways:
// any bytes as codec data for a picture of any layout and size; a picture coded by the real
// encoder, which must decode (raw and zstd to the very same bytes, JPEG to a picture of the same
// size); and such coded data with bytes changed. Checked besides: the decoder reads no byte past
// the data and writes none past the picture (both held in blocks of exactly their size).
#include "codec/video_codec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace rvx;

namespace {

constexpr std::uint32_t kLayouts[] = {kFourccUyvy, kFourccBgra, kFourccP216};
constexpr int kMaxSide = 96;

bool decodeInto(codec::PictureDecoder& decoder, wire::VideoCodec codec, const Bytes& coded, std::uint32_t fourcc,
                int width, int height, Bytes& picture) {
    std::vector<std::uint8_t> exact(coded.begin(), coded.end());  // no slack after the data
    picture.assign(tightSize(fourcc, width, height), 0);
    std::string error;
    const bool ok = decoder.decode(codec, exact.data(), exact.size(), fourcc, width, height, 0.0, picture.data(), error);
    if (ok != error.empty()) std::abort();
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int mode = in.ConsumeIntegralInRange<int>(0, 2);
    const std::uint32_t fourcc = kLayouts[in.ConsumeIntegralInRange<int>(0, 2)];
    int width = in.ConsumeIntegralInRange<int>(1, kMaxSide);
    if (fourcc != kFourccBgra) width += width % 2;
    const int height = in.ConsumeIntegralInRange<int>(1, kMaxSide);
    codec::PictureDecoder decoder;
    Bytes picture;

    if (mode == 0) {
        const auto codec = static_cast<wire::VideoCodec>(in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
        const auto bytes = in.ConsumeRemainingBytes<std::uint8_t>();
        const Bytes coded(bytes.begin(), bytes.end());
        decodeInto(decoder, codec, coded, fourcc, width, height, picture);
        return 0;
    }

    const bool compressed = in.ConsumeBool();
    const int quality = in.ConsumeIntegralInRange<int>(1, 100);
    Bytes pixels(tightSize(fourcc, width, height));
    const auto given = in.ConsumeBytes<std::uint8_t>(pixels.size());
    std::copy(given.begin(), given.end(), pixels.begin());
    const PictureView view{width, height, fourcc, pixels.data(), static_cast<int>(rowBytes(fourcc, width))};
    const wire::VideoCodec codec = compressed ? codec::compressedCodecFor(fourcc) : wire::VideoCodec::raw;
    codec::PictureEncoder encoder;
    Bytes coded;
    encoder.encode(view, codec, quality, 0.0, coded);

    if (mode == 1) {
        if (!decodeInto(decoder, codec, coded, fourcc, width, height, picture)) std::abort();
        if (codec != wire::VideoCodec::jpeg422 && picture != pixels) std::abort();
        return 0;
    }
    // Changed bytes: anything may come of them, except a fault.
    while (in.remaining_bytes() >= 2 && !coded.empty()) {
        const auto at = in.ConsumeIntegralInRange<std::size_t>(0, coded.size() - 1);
        coded[at] = in.ConsumeIntegral<std::uint8_t>();
    }
    decodeInto(decoder, codec, coded, fourcc, width, height, picture);
    return 0;
}
