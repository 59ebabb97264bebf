// The messages of the wire protocol (rvx/docs/protocol.md): framing, building and parsing.
// Parsers treat their input as untrusted: every length is checked against the payload and the
// protocol's limits, and a failure yields a short reason instead of a message.
#pragma once

#include "wire/bytes.h"
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rvx::wire {

inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::string_view kProtocolTag = "RVX/1";

enum class MessageType : std::uint32_t {
    hello = 1,                // receiver -> sender, first message
    welcome = 2,              // sender -> receiver, answer to hello
    video = 3,                // sender -> receiver
    audio = 4,                // sender -> receiver
    metadata = 5,             // both ways
    connection_metadata = 6,  // both ways: the whole current text, replacing the previous one
    shared_ring = 7,          // sender -> receiver that offered shared memory: a ring to attach
    shared_ring_answer = 8,   // receiver -> sender: whether it attached that ring
    shared_slot_free = 9,     // receiver -> sender: a slot's picture has been copied out
    transport_change = 10,    // sender -> receiver: move pictures and sound to a multicast group
    transport_change_answer = 11,  // receiver -> sender: whether it joined that group
};

enum class VideoCodec : std::uint32_t {
    raw = 0,       // lines tightly packed
    jpeg422 = 1,   // 8-bit 4:2:2 slices, each a JPEG from planar Y, Cb, Cr
    zstd = 2,      // slices of the raw layout, each a zstd frame (lossless)
    shared = 3,    // raw lines in a slot of the connection's shared ring; the data names the slot
};

inline constexpr std::size_t kHeaderBytes = 8;
inline constexpr std::size_t kMaxMetadataBytes = 1 << 20;
inline constexpr std::size_t kMaxHandshakeBytes = 16 * 1024;
inline constexpr int kMaxAudioChannels = 64;
inline constexpr int kMaxAudioSamples = 1 << 16;
inline constexpr int kMaxAudioSampleRate = 768000;
inline constexpr int kMaxSlices = 1024;

inline constexpr int kMaxFrameRateTerm = 1'000'000;
// The widest picture aspect ratio that can make sense: the widest picture one line high.
inline constexpr float kMaxAspect = 8192.0f;

// The frame rates and aspect ratios that receivers take, and so senders send: applications divide
// by them.
constexpr bool isUsableFrameRate(long long rate_n, long long rate_d) {
    return rate_n >= 0 && rate_n <= kMaxFrameRateTerm && rate_d >= 1 && rate_d <= kMaxFrameRateTerm;
}
constexpr bool isUsableAspect(float aspect) { return aspect > 0.0f && aspect <= kMaxAspect; }

struct MessageHeader {
    MessageType type{};
    std::uint32_t length = 0;
};

// The message types a reader takes in one state of its connection. Any other type closes the
// connection from its header alone, before a byte of its payload is read.
class TypeSet {
public:
    constexpr TypeSet(std::initializer_list<MessageType> types) {
        for (const auto type : types) bits_ |= bit(type);
    }
    constexpr bool contains(MessageType type) const { return (bits_ & bit(type)) != 0; }
    constexpr TypeSet with(MessageType type) const {
        TypeSet more = *this;
        more.bits_ |= bit(type);
        return more;
    }

private:
    static constexpr std::uint32_t bit(MessageType type) { return 1u << static_cast<std::uint32_t>(type); }
    std::uint32_t bits_ = 0;
};

inline constexpr TypeSet kAnyType{
    MessageType::hello,       MessageType::welcome,            MessageType::video,
    MessageType::audio,       MessageType::metadata,           MessageType::connection_metadata,
    MessageType::shared_ring, MessageType::shared_ring_answer, MessageType::shared_slot_free,
    MessageType::transport_change, MessageType::transport_change_answer,
};
// What a sender takes from a receiver: the hello first, then only these.
inline constexpr TypeSet kBeforeHello{MessageType::hello};
inline constexpr TypeSet kUpstream{MessageType::metadata, MessageType::connection_metadata,
                                   MessageType::shared_ring_answer, MessageType::shared_slot_free,
                                   MessageType::transport_change_answer};
// What a receiver takes from a sender: the welcome first, then these (and shared_ring when the
// hello offered shared memory).
inline constexpr TypeSet kBeforeWelcome{MessageType::welcome};
inline constexpr TypeSet kDownstream{MessageType::video, MessageType::audio, MessageType::metadata,
                                     MessageType::connection_metadata, MessageType::transport_change};

// Checks the 8-byte header: a known type, one of `allowed`, and a length inside that type's limit.
std::optional<MessageHeader> parseHeader(const std::uint8_t* bytes, TypeSet allowed, std::string& error);
inline std::optional<MessageHeader> parseHeader(const std::uint8_t* bytes, std::string& error) {
    return parseHeader(bytes, kAnyType, error);
}
void appendHeader(Bytes& out, MessageType type, std::size_t payload_length);
// Fills in the length of a message built with appendHeader(out, type, 0) at `header_offset`.
void patchLength(Bytes& out, std::size_t header_offset);

// hello / welcome: the protocol tag on the first line, then "key=value" lines.
using Fields = std::map<std::string, std::string>;
Bytes buildHandshake(MessageType type, const Fields& fields);
std::optional<Fields> parseHandshake(const std::uint8_t* data, std::size_t size, std::string& error);

struct VideoInfo {
    int width = 0;
    int height = 0;
    std::uint32_t fourcc = 0;
    int rate_n = 0;
    int rate_d = 0;
    float aspect = 0.0f;
    int frame_format = 1;
    VideoCodec codec = VideoCodec::raw;
    std::int64_t timecode = 0;
    std::int64_t timestamp = 0;
    std::string metadata;
};

struct VideoMessage {
    VideoInfo info;
    const std::uint8_t* picture = nullptr;  // codec data, inside the parsed payload
    std::size_t picture_size = 0;
};

// Header and metadata of a video message; the codec data is appended by the caller.
void appendVideoInfo(Bytes& out, const VideoInfo& info);
std::optional<VideoMessage> parseVideo(const std::uint8_t* data, std::size_t size, std::string& error);

// The fixed part of a video message, which a reader may take on its own to place the picture
// bytes straight where they belong; the metadata text of `metadata_size` bytes follows it.
inline constexpr std::size_t kVideoPrefixBytes = 64;
std::optional<VideoInfo> parseVideoPrefix(const std::uint8_t* data, std::size_t& metadata_size, std::string& error);
// After the metadata: checks the codec data size against the picture (raw must match exactly,
// compressed data may not be much larger than the raw picture).
bool checkPictureSize(const VideoInfo& info, std::size_t picture_size, std::string& error);

struct AudioInfo {
    int sample_rate = 0;
    int channels = 0;
    int samples = 0;
    std::int64_t timecode = 0;
    std::int64_t timestamp = 0;
};

struct AudioMessage {
    AudioInfo info;
    const std::uint8_t* samples = nullptr;  // channels x samples little-endian float32, planar
};

Bytes buildAudio(const AudioInfo& info, const float* const* channels);
std::optional<AudioMessage> parseAudio(const std::uint8_t* data, std::size_t size, std::string& error);

struct MetadataMessage {
    std::int64_t timecode = 0;
    std::string text;
};

Bytes buildMetadata(MessageType type, std::int64_t timecode, std::string_view text);
std::optional<MetadataMessage> parseMetadata(const std::uint8_t* data, std::size_t size, std::string& error);

// Shared memory for raw pictures between a sender and a receiver on one host.
inline constexpr std::string_view kSharedCodecName = "shared";
inline constexpr std::size_t kMaxRingNameBytes = 64;

struct SharedRing {
    std::uint32_t generation = 0;
    std::uint32_t slots = 0;
    std::uint64_t slot_bytes = 0;
    std::string name;
};

Bytes buildSharedRing(const SharedRing& ring);
std::optional<SharedRing> parseSharedRing(const std::uint8_t* data, std::size_t size, std::string& error);

struct SharedRingAnswer {
    std::uint32_t generation = 0;
    bool attached = false;
};

Bytes buildSharedRingAnswer(const SharedRingAnswer& answer);
std::optional<SharedRingAnswer> parseSharedRingAnswer(const std::uint8_t* data, std::size_t size,
                                                      std::string& error);

// A slot of a ring: the codec data of a shared picture, and what shared_slot_free carries.
inline constexpr std::size_t kSharedSlotBytes = 8;
struct SharedSlot {
    std::uint32_t generation = 0;
    std::uint32_t slot = 0;
};

void appendSharedSlot(Bytes& out, const SharedSlot& slot);
SharedSlot parseSharedSlot(const std::uint8_t* data);
Bytes buildSharedSlotFree(const SharedSlot& slot);
std::optional<SharedSlot> parseSharedSlotFree(const std::uint8_t* data, std::size_t size, std::string& error);

// transport_change carries handshake fields ("transport", "token", "group" as in a welcome) and
// is built and parsed with buildHandshake / parseHandshake; its answer says whether the receiver
// joined.
Bytes buildTransportChangeAnswer(bool joined);
std::optional<bool> parseTransportChangeAnswer(const std::uint8_t* data, std::size_t size, std::string& error);

// Sliced codec data: slice height, slice count, the slice sizes, then the slices.
struct SliceTable {
    int slice_rows = 0;
    std::vector<std::pair<const std::uint8_t*, std::size_t>> slices;
};

std::optional<SliceTable> parseSlices(const std::uint8_t* data, std::size_t size, int picture_height,
                                      std::string& error);

}  // namespace rvx::wire
