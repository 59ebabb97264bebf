// Wire messages of any bytes, as a peer may send them: the first byte picks the parser, the rest
// is the payload. Parsing never crashes, accepted messages stay inside the protocol's limits, and
// accepted pictures decode (or are refused) without reading or writing out of bounds.
#include "codec/video_codec.h"
#include "elements/control_elements.h"
#include "picture/picture.h"
#include "wire/messages.h"

#include <cstdlib>
#include <string>

using namespace rvx;

namespace {

// Pictures larger than this are checked but not decoded, to keep runs fast.
constexpr std::size_t kMaxDecodedBytes = 4 << 20;

void checkVideo(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto message = wire::parseVideo(data, size, error);
    if (!message) return;
    const auto& info = message->info;
    if (!isValidPicture(info.fourcc, info.width, info.height) || info.metadata.size() > wire::kMaxMetadataBytes)
        std::abort();
    const std::size_t bytes = tightSize(info.fourcc, info.width, info.height);
    if (bytes > kMaxDecodedBytes) return;
    Bytes picture(bytes);
    codec::PictureDecoder decoder;
    decoder.decode(info.codec, message->picture, message->picture_size, info.fourcc, info.width, info.height, 0,
                   picture.data(), error);
}

void checkAudio(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto message = wire::parseAudio(data, size, error);
    if (!message) return;
    const auto& info = message->info;
    if (info.channels < 1 || info.channels > wire::kMaxAudioChannels || info.samples < 1 ||
        info.samples > wire::kMaxAudioSamples || size < static_cast<std::size_t>(info.channels) * info.samples * 4)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t selector = data[0];
    ++data;
    --size;
    std::string error;
    switch (selector % 7) {
    case 0:
        if (size >= wire::kHeaderBytes) wire::parseHeader(data, error);
        break;
    case 1:
        wire::parseHandshake(data, size, error);
        break;
    case 2:
        checkVideo(data, size);
        break;
    case 3:
        checkAudio(data, size);
        break;
    case 4:
        wire::parseMetadata(data, size, error);
        break;
    case 5:
        if (const auto ring = wire::parseSharedRing(data, size, error);
            ring && (ring->name.empty() || ring->name.size() > wire::kMaxRingNameBytes)) {
            std::abort();
        }
        wire::parseSharedRingAnswer(data, size, error);
        wire::parseSharedSlotFree(data, size, error);
        break;
    default: {
        const std::string_view text(reinterpret_cast<const char*>(data), size);
        parseTallyElement(text);
        parseCapabilities(text);
        break;
    }
    }
    return 0;
}
