/*
 * Turns the protocol's messages into bytes and back, and refuses input that breaks its limits. A
 * reader passes the 8-byte header to parseHeader, which settles type and length, then hands the
 * payload to the parser for that type. Parsers return nullopt with a reason in `error`; picture,
 * sound and slice data stay as pointers into the caller's payload, so that buffer must outlive the
 * result. Builders return a whole message, header included, except for video: there the caller
 * appends header, info and codec data to one buffer and then patches the length. No state is kept
 * between calls.
 */
#include "wire/messages.h"

#include "picture/picture.h"
#include "wire/byte_io.h"

namespace rvx::wire {
namespace {

// Three u32 fields and two i64 fields: 28 bytes ahead of the samples, in the order buildAudio
// writes them.
constexpr std::size_t kAudioInfoBytes = 3 * 4 + 2 * 8;
// The cast comes first so that the whole product is computed in size_t rather than int.
constexpr std::size_t kMaxPictureBytes =
    static_cast<std::size_t>(kMaxPictureWidth) * kMaxPictureHeight * 4;
// Slice height and slice count, then one u32 size per slice: 8 + 4 * 1024 = 4104 bytes.
constexpr std::size_t kMaxSliceTableBytes = 8 + 4 * kMaxSlices;
// Room for each slice's own headers (a JPEG's tables), which small pictures cannot amortise.
constexpr std::size_t kSliceOverheadBytes = 1024;
constexpr std::size_t kSharedRingFixedBytes = 4 + 4 + 8;
constexpr std::size_t kSharedRingAnswerBytes = 8;
constexpr std::size_t kTransportChangeAnswerBytes = 4;

// These are upper limits only. A payload shorter than its type needs passes here and is refused by
// that type's parser.
std::size_t maxPayload(MessageType type) {
    switch (type) {
    case MessageType::hello:
    case MessageType::welcome:
    case MessageType::transport_change:
        return kMaxHandshakeBytes;
    case MessageType::video:
        // A compressed picture may come out somewhat larger than its raw bytes.
        return kVideoPrefixBytes + kMaxMetadataBytes + kMaxSliceTableBytes + 2 * kMaxPictureBytes;
    // The largest block allowed is 28 + 64 * 65536 * 4 = 16777244 bytes.
    case MessageType::audio:
        return kAudioInfoBytes + static_cast<std::size_t>(kMaxAudioChannels) * kMaxAudioSamples * 4;
    case MessageType::metadata:
        return 8 + kMaxMetadataBytes;
    case MessageType::connection_metadata:
        return kMaxMetadataBytes;
    case MessageType::shared_ring:
        return kSharedRingFixedBytes + kMaxRingNameBytes;
    case MessageType::shared_ring_answer:
        return kSharedRingAnswerBytes;
    case MessageType::shared_slot_free:
        return kSharedSlotBytes;
    case MessageType::transport_change_answer:
        return kTransportChangeAnswerBytes;
    }
    // Reached only by a value outside the enum, which parseHeader has already turned away; a limit
    // of 0 would refuse any payload for it. A new message type needs its own case above.
    return 0;
}

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they would
// be negative and fail the test. Tab is allowed, but a carriage return is not, so lines ending in
// CR LF are refused.
bool isPrintableLine(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 && c != '\t') return false;
    }
    return true;
}

}  // namespace

// No size is passed, so the caller must already hold kHeaderBytes bytes at `bytes`.
std::optional<MessageHeader> parseHeader(const std::uint8_t* bytes, TypeSet allowed, std::string& error) {
    ByteReader in(bytes, kHeaderBytes);
    const auto type = in.u32();
    const auto length = in.u32();
    // This range check must come before contains(), which shifts a 32-bit one by the type: a shift
    // of 32 or more is undefined. The upper bound has to grow with the enum.
    if (type < 1 || type > 11) {
        error = "unknown message type " + std::to_string(type);
        return std::nullopt;
    }
    MessageHeader header{static_cast<MessageType>(type), length};
    if (!allowed.contains(header.type)) {
        error = "unexpected message type " + std::to_string(type);
        return std::nullopt;
    }
    // Checked on the header alone, so a reader can refuse an oversized message before making room
    // for its payload.
    if (length > maxPayload(header.type)) {
        error = "message of type " + std::to_string(type) + " too long (" + std::to_string(length) + " bytes)";
        return std::nullopt;
    }
    return header;
}

// Pass a payload_length of 0 when the size is not known yet, and call patchLength once the payload
// is complete.
void appendHeader(Bytes& out, MessageType type, std::size_t payload_length) {
    ByteWriter w(out);
    w.u32(static_cast<std::uint32_t>(type));
    w.u32(static_cast<std::uint32_t>(payload_length));
}

// Counts everything from the end of the header to the end of the buffer, so call it before another
// message is appended. With a header at offset 0 and 72 bytes in the buffer, the length is 72 - 0
// - 8 = 64, stored low byte first in bytes 4 to 7.
void patchLength(Bytes& out, std::size_t header_offset) {
    const auto length = static_cast<std::uint32_t>(out.size() - header_offset - kHeaderBytes);
    for (int i = 0; i < 4; ++i) out[header_offset + 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

// The text is put together first because the header in front of it needs its length. Keys are
// written as they are, so they must hold no '=' and no control characters.
Bytes buildHandshake(MessageType type, const Fields& fields) {
    std::string text(kProtocolTag);
    text += '\n';
    for (const auto& [key, value] : fields) {
        text += key;
        text += '=';
        // A line break inside a value would start a new line for the parser, so control characters
        // become spaces: "a\nb" is sent as "a b". Tabs are replaced too, although the parser would
        // take them.
        for (char c : value) text += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
        text += '\n';
    }
    Bytes out;
    appendHeader(out, type, text.size());
    ByteWriter(out).text(text);
    return out;
}

std::optional<Fields> parseHandshake(const std::uint8_t* data, std::size_t size, std::string& error) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Fields fields;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        // The last line may lack its newline; it then runs to the end of the text, and `pos` moves
        // past the end and stops the loop.
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!isPrintableLine(line)) {
            error = "handshake holds control characters";
            return std::nullopt;
        }
        // The tag has to match before any field is looked at, so a peer speaking something else
        // gets that reason rather than a complaint about a malformed line.
        if (first) {
            if (line != kProtocolTag) {
                error = "not an RVX peer or another protocol version";
                return std::nullopt;
            }
            first = false;
            continue;
        }
        if (line.empty()) continue;
        // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c". An empty value
        // is accepted, an empty key is not.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            error = "malformed handshake line";
            return std::nullopt;
        }
        // When a key is repeated, the last line wins.
        fields[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    // Still set only when the payload had no bytes at all, since any other first line either
    // matches the tag or has already failed.
    if (first) {
        error = "empty handshake";
        return std::nullopt;
    }
    return fields;
}

// The fixed fields add up to kVideoPrefixBytes: eight 4-byte fields, two 8-byte times, three
// reserved words and the metadata size make 32 + 16 + 12 + 4 = 64. parseVideoPrefix reads them in
// the same order, so change both together.
void appendVideoInfo(Bytes& out, const VideoInfo& info) {
    ByteWriter w(out);
    w.u32(static_cast<std::uint32_t>(info.width));
    w.u32(static_cast<std::uint32_t>(info.height));
    w.u32(info.fourcc);
    w.u32(static_cast<std::uint32_t>(info.rate_n));
    w.u32(static_cast<std::uint32_t>(info.rate_d));
    w.f32(info.aspect);
    w.u32(static_cast<std::uint32_t>(info.frame_format));
    w.u32(static_cast<std::uint32_t>(info.codec));
    w.i64(info.timecode);
    w.i64(info.timestamp);
    w.u32(0);  // reserved
    w.u32(0);  // reserved
    w.u32(0);  // reserved
    w.u32(static_cast<std::uint32_t>(info.metadata.size()));
    w.text(info.metadata);
}

// Needs kVideoPrefixBytes readable bytes at `data`. The returned info has an empty metadata
// string; the caller takes the next `metadata_size` bytes for it.
std::optional<VideoInfo> parseVideoPrefix(const std::uint8_t* data, std::size_t& metadata_size, std::string& error) {
    ByteReader in(data, kVideoPrefixBytes);
    VideoInfo info;
    // Sizes and rates stay unsigned until they are checked, so a huge value cannot turn into a
    // negative int and slip under a limit.
    const auto width = in.u32();
    const auto height = in.u32();
    info.fourcc = in.u32();
    const auto rate_n = in.u32();
    const auto rate_d = in.u32();
    info.aspect = in.f32();
    const auto frame_format = in.u32();
    const auto codec = in.u32();
    info.timecode = in.i64();
    info.timestamp = in.i64();
    // The reserved words are skipped whatever they hold; the reads only move on to the metadata
    // size.
    in.u32();
    in.u32();
    in.u32();
    metadata_size = in.u32();
    // The limits are tested first, and `||` stops there, so the casts to int for isValidPicture
    // only see values that fit.
    if (width > kMaxPictureWidth || height > kMaxPictureHeight ||
        !isValidPicture(info.fourcc, static_cast<int>(width), static_cast<int>(height))) {
        error = "bad picture size or layout";
        return std::nullopt;
    }
    // The highest codec is `shared`, 3. A new codec needs this bound raised before its messages
    // get through.
    if (frame_format > 3 || codec > 3) {
        error = "bad video fields";
        return std::nullopt;
    }
    // Applications divide by these: a zero denominator or a nonsensical aspect never reaches them.
    if (!isUsableFrameRate(rate_n, rate_d)) {
        error = "bad frame rate " + std::to_string(rate_n) + "/" + std::to_string(rate_d);
        return std::nullopt;
    }
    // A NaN aspect is refused as well, because both comparisons in isUsableAspect are false for
    // it.
    if (!isUsableAspect(info.aspect)) {
        error = "bad picture aspect ratio";
        return std::nullopt;
    }
    if (metadata_size > kMaxMetadataBytes) {
        error = "video metadata too long";
        return std::nullopt;
    }
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    info.rate_n = static_cast<int>(rate_n);
    info.rate_d = static_cast<int>(rate_d);
    info.frame_format = static_cast<int>(frame_format);
    info.codec = static_cast<VideoCodec>(codec);
    return info;
}

// Expects an info that passed parseVideoPrefix, since the sizes are worked out from its layout,
// width and height.
bool checkPictureSize(const VideoInfo& info, std::size_t picture_size, std::string& error) {
    if (info.codec == VideoCodec::raw && picture_size != tightSize(info.fourcc, info.width, info.height)) {
        error = "raw picture of the wrong size";
        return false;
    }
    if (info.codec == VideoCodec::shared && picture_size != kSharedSlotBytes) {
        error = "bad shared picture reference";
        return false;
    }
    const bool sliced = info.codec == VideoCodec::jpeg422 || info.codec == VideoCodec::zstd;
    // Allows 4104 bytes of table, 1024 * 1024 bytes of slice headers and twice the raw picture:
    // 1052680 bytes plus 2 * tightSize.
    if (sliced && picture_size > kMaxSliceTableBytes + kMaxSlices * kSliceOverheadBytes +
                                     2 * tightSize(info.fourcc, info.width, info.height)) {
        error = "compressed picture larger than its picture could be";
        return false;
    }
    return true;
}

std::optional<VideoMessage> parseVideo(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (size < kVideoPrefixBytes) {
        error = "truncated video header";
        return std::nullopt;
    }
    std::size_t metadata_size = 0;
    auto info = parseVideoPrefix(data, metadata_size, error);
    if (!info) return std::nullopt;
    ByteReader in(data + kVideoPrefixBytes, size - kVideoPrefixBytes);
    // The size was bounded by parseVideoPrefix but not yet compared with this payload; null means
    // that it runs past the end.
    const auto* metadata = in.bytes(metadata_size);
    if (!metadata) {
        error = "truncated video metadata";
        return std::nullopt;
    }
    VideoMessage message;
    message.info = std::move(*info);
    message.info.metadata.assign(reinterpret_cast<const char*>(metadata), metadata_size);
    // The codec data has no length field of its own: it is whatever follows the metadata. A
    // 1000-byte payload with 36 bytes of metadata leaves 1000 - 64 - 36 = 900.
    message.picture_size = in.remaining();
    message.picture = in.bytes(message.picture_size);
    if (!checkPictureSize(message.info, message.picture_size, error)) return std::nullopt;
    return message;
}

// The name goes last without a length, since the header's length implies it. parseSharedRing takes
// names of 1 to kMaxRingNameBytes bytes.
Bytes buildSharedRing(const SharedRing& ring) {
    Bytes out;
    appendHeader(out, MessageType::shared_ring, kSharedRingFixedBytes + ring.name.size());
    ByteWriter w(out);
    w.u32(ring.generation);
    w.u32(ring.slots);
    w.i64(static_cast<std::int64_t>(ring.slot_bytes));
    w.text(ring.name);
    return out;
}

std::optional<SharedRing> parseSharedRing(const std::uint8_t* data, std::size_t size, std::string& error) {
    ByteReader in(data, size);
    SharedRing ring;
    ring.generation = in.u32();
    ring.slots = in.u32();
    ring.slot_bytes = static_cast<std::uint64_t>(in.i64());
    // After the 16 fixed bytes the rest is the name, so a 40-byte payload carries a 24-byte name.
    const std::size_t name_size = in.remaining();
    const auto* name = in.bytes(name_size);
    if (!in.ok() || name_size == 0 || name_size > kMaxRingNameBytes) {
        error = "bad shared ring message";
        return std::nullopt;
    }
    ring.name.assign(reinterpret_cast<const char*>(name), name_size);
    return ring;
}

Bytes buildTransportChangeAnswer(bool joined) {
    Bytes out;
    appendHeader(out, MessageType::transport_change_answer, kTransportChangeAnswerBytes);
    ByteWriter(out).u32(joined ? 1 : 0);
    return out;
}

// The optional tells whether the message was well formed, the bool inside whether the receiver
// joined. A refusal is therefore an optional that holds false, and callers must test the two
// separately.
std::optional<bool> parseTransportChangeAnswer(const std::uint8_t* data, std::size_t size, std::string& error) {
    ByteReader in(data, size);
    const auto joined = in.u32();
    if (!in.ok() || in.remaining() != 0 || joined > 1) {
        error = "bad transport change answer";
        return std::nullopt;
    }
    return joined == 1;
}

Bytes buildSharedRingAnswer(const SharedRingAnswer& answer) {
    Bytes out;
    appendHeader(out, MessageType::shared_ring_answer, kSharedRingAnswerBytes);
    ByteWriter w(out);
    w.u32(answer.generation);
    w.u32(answer.attached ? 1 : 0);
    return out;
}

std::optional<SharedRingAnswer> parseSharedRingAnswer(const std::uint8_t* data, std::size_t size,
                                                      std::string& error) {
    ByteReader in(data, size);
    SharedRingAnswer answer;
    answer.generation = in.u32();
    const auto attached = in.u32();
    // The payload must be exactly two words and the flag 0 or 1; anything else is an error rather
    // than being read as true.
    if (!in.ok() || in.remaining() != 0 || attached > 1) {
        error = "bad shared ring answer";
        return std::nullopt;
    }
    answer.attached = attached == 1;
    return answer;
}

void appendSharedSlot(Bytes& out, const SharedSlot& slot) {
    ByteWriter w(out);
    w.u32(slot.generation);
    w.u32(slot.slot);
}

// Takes no size: 8 bytes must be known to be there. checkPictureSize ensures that for a shared
// picture, and parseSharedSlotFree for a freed slot.
SharedSlot parseSharedSlot(const std::uint8_t* data) {
    ByteReader in(data, kSharedSlotBytes);
    SharedSlot slot;
    slot.generation = in.u32();
    slot.slot = in.u32();
    return slot;
}

Bytes buildSharedSlotFree(const SharedSlot& slot) {
    Bytes out;
    appendHeader(out, MessageType::shared_slot_free, kSharedSlotBytes);
    appendSharedSlot(out, slot);
    return out;
}

std::optional<SharedSlot> parseSharedSlotFree(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (size != kSharedSlotBytes) {
        error = "bad shared slot message";
        return std::nullopt;
    }
    return parseSharedSlot(data);
}

// `channels` must hold info.channels pointers, each to info.samples floats. Two channels of 1024
// samples give planes of 4096 bytes, a payload of 28 + 8192 = 8220 and a message of 8228.
Bytes buildAudio(const AudioInfo& info, const float* const* channels) {
    Bytes out;
    const std::size_t plane = static_cast<std::size_t>(info.samples) * 4;
    out.reserve(kHeaderBytes + kAudioInfoBytes + plane * info.channels);
    appendHeader(out, MessageType::audio, kAudioInfoBytes + plane * info.channels);
    ByteWriter w(out);
    w.u32(static_cast<std::uint32_t>(info.sample_rate));
    w.u32(static_cast<std::uint32_t>(info.channels));
    w.u32(static_cast<std::uint32_t>(info.samples));
    w.i64(info.timecode);
    w.i64(info.timestamp);
    // Floats travel little-endian, which is the host order on every platform we build for.
    for (int c = 0; c < info.channels; ++c) w.bytes(channels[c], plane);
    return out;
}

std::optional<AudioMessage> parseAudio(const std::uint8_t* data, std::size_t size, std::string& error) {
    ByteReader in(data, size);
    AudioMessage message;
    const auto rate = in.u32();
    const auto channels = in.u32();
    const auto samples = in.u32();
    message.info.timecode = in.i64();
    message.info.timestamp = in.i64();
    // One check after the reads covers all five fields; none of them is used before it.
    if (!in.ok()) {
        error = "truncated audio header";
        return std::nullopt;
    }
    if (rate < 1 || rate > kMaxAudioSampleRate || channels < 1 || channels > kMaxAudioChannels || samples < 1 ||
        samples > kMaxAudioSamples) {
        error = "bad audio format";
        return std::nullopt;
    }
    // The ranges above keep this product at 16777216 bytes or less. The size must match exactly,
    // so neither missing nor extra samples get through.
    if (in.remaining() != static_cast<std::size_t>(channels) * samples * 4) {
        error = "audio samples of the wrong size";
        return std::nullopt;
    }
    message.info.sample_rate = static_cast<int>(rate);
    message.info.channels = static_cast<int>(channels);
    message.info.samples = static_cast<int>(samples);
    message.samples = in.bytes(in.remaining());
    return message;
}

Bytes buildMetadata(MessageType type, std::int64_t timecode, std::string_view text) {
    Bytes out;
    // Only `metadata` carries a timecode. For connection_metadata the payload is the bare text and
    // the `timecode` argument is ignored.
    const bool timed = type == MessageType::metadata;
    appendHeader(out, type, text.size() + (timed ? 8 : 0));
    ByteWriter w(out);
    if (timed) w.i64(timecode);
    w.text(text);
    return out;
}

// Only for the timed layout: given a connection_metadata payload, it would take the first 8 bytes
// of text as a timecode. A payload of exactly 8 bytes is valid and gives an empty text.
std::optional<MetadataMessage> parseMetadata(const std::uint8_t* data, std::size_t size, std::string& error) {
    MetadataMessage message;
    if (size < 8) {
        error = "truncated metadata";
        return std::nullopt;
    }
    ByteReader in(data, size);
    message.timecode = in.i64();
    const auto* text = in.bytes(in.remaining());
    message.text.assign(reinterpret_cast<const char*>(text), size - 8);
    // A zero byte would end the text early for anyone reading it as a C string.
    if (message.text.find('\0') != std::string::npos) {
        error = "metadata holds a zero byte";
        return std::nullopt;
    }
    return message;
}

std::optional<SliceTable> parseSlices(const std::uint8_t* data, std::size_t size, int picture_height,
                                      std::string& error) {
    ByteReader in(data, size);
    SliceTable table;
    const auto slice_rows = in.u32();
    const auto count = in.u32();
    // A slice height of at least 1 keeps the division below defined, and the cap on `count` bounds
    // the vector of sizes to 4096 bytes.
    if (!in.ok() || slice_rows < 1 || slice_rows > static_cast<std::uint32_t>(kMaxPictureHeight) || count < 1 ||
        count > kMaxSlices) {
        error = "bad slice table";
        return std::nullopt;
    }
    // Rounds up, as the last slice may be shorter. For 1080 lines in slices of 64, (1080 + 63) /
    // 64 = 17: sixteen full slices and one of 56 lines.
    const auto expected = (static_cast<std::uint32_t>(picture_height) + slice_rows - 1) / slice_rows;
    if (count != expected) {
        error = "slice count does not cover the picture";
        return std::nullopt;
    }
    std::vector<std::uint32_t> sizes(count);
    for (auto& s : sizes) s = in.u32();
    if (!in.ok()) {
        error = "truncated slice table";
        return std::nullopt;
    }
    table.slice_rows = static_cast<int>(slice_rows);
    // The slices lie back to back in table order. With sizes 100 and 50 the table takes 16 bytes,
    // so the slices start at offsets 16 and 116 and the data must end at 166.
    for (const auto s : sizes) {
        const auto* p = in.bytes(s);
        if (!p || s == 0) {
            error = "truncated or empty slice";
            return std::nullopt;
        }
        table.slices.emplace_back(p, s);
    }
    if (in.remaining() != 0) {
        error = "bytes after the last slice";
        return std::nullopt;
    }
    return table;
}

}  // namespace rvx::wire
