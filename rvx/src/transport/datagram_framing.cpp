/*
 * Cuts an outgoing message into numbered datagrams and puts the pieces together again at the other
 * end, counting what was lost on the way. sendFragmented draws a message number and a per-kind
 * number from MessageNumbering, then hands each header and piece to `emit`. Reassembler::take
 * parses the header, checks it with the same fragmentRange the sender used, and collects pieces in
 * partial_ until a message is whole. finished_before_ moves forward as messages are handed on or
 * given up, and what is left in partial_ is newer than it. countGap then compares numbers with the
 * last message of that kind to work out losses.
 */
#include "transport/datagram_framing.h"

#include <algorithm>
#include <cstring>

namespace rvx::transport {
namespace {

constexpr std::uint32_t kMagic = 0x44585652;  // "RVXD"

template <typename T>
void put(std::uint8_t* out, T value) {
    // Lowest byte first by shifting, so the wire format does not depend on the byte order of the
    // host.
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <typename T>
T get(const std::uint8_t* in) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(in[i]) << (8 * i);
    return value;
}

void writeHeader(std::uint8_t* out, const DatagramHeader& h) {
    put<std::uint32_t>(out, kMagic);
    put<std::uint64_t>(out + 4, h.token);
    put<std::uint32_t>(out + 12, h.message_number);
    put<std::uint32_t>(out + 16, h.message_bytes);
    put<std::uint16_t>(out + 20, h.fragment);
    put<std::uint16_t>(out + 22, h.fragments);
    out[24] = h.message_type;
    // Only the low 24 bits travel; MessageNumbering masks its kind numbers to match.
    for (int i = 0; i < 3; ++i) out[25 + i] = static_cast<std::uint8_t>(h.kind_number >> (8 * i));
}

}  // namespace

std::optional<DatagramHeader> parseDatagramHeader(const std::uint8_t* datagram, std::size_t size) {
    // The size is tested first, so that the fixed-offset reads here and below stay inside the
    // datagram.
    if (size < kDatagramHeaderBytes || get<std::uint32_t>(datagram) != kMagic) return std::nullopt;
    DatagramHeader h;
    h.token = get<std::uint64_t>(datagram + 4);
    h.message_number = get<std::uint32_t>(datagram + 12);
    h.message_bytes = get<std::uint32_t>(datagram + 16);
    h.fragment = get<std::uint16_t>(datagram + 20);
    h.fragments = get<std::uint16_t>(datagram + 22);
    h.message_type = datagram[24];
    // Reads the type byte and the three bytes after it as one number, then shifts the type out,
    // which leaves the 24-bit kind number.
    h.kind_number = get<std::uint32_t>(datagram + 24) >> 8;
    return h;
}

// The result indexes both next_of_kind_ and handed_, so sender and receiver must sort types alike
// or the gaps in kind numbers mean nothing.
MessageKind messageKind(std::uint8_t message_type) {
    if (message_type == 3) return MessageKind::video;
    if (message_type == 4) return MessageKind::audio;
    return MessageKind::other;
}

void MessageNumbering::next(std::uint8_t message_type, std::uint32_t& message_number, std::uint32_t& kind_number) {
    message_number = next_message_++;
    auto& of_kind = next_of_kind_[static_cast<std::size_t>(messageKind(message_type))];
    kind_number = of_kind;
    of_kind = (of_kind + 1) & kKindNumberMask;
}

// Piece size is the message size divided by the count, rounded up: 10 bytes in 4 pieces gives 3,
// 3, 3 and 1. Counts that do not divide this way are refused: with 7 bytes in 5 pieces of 2, piece
// 3 would hold one byte without being the last, and piece 4 would start past the end.
bool fragmentRange(std::uint32_t message_bytes, std::uint16_t fragments, std::uint16_t index, std::size_t& offset,
                   std::size_t& length) {
    if (fragments == 0 || index >= fragments || message_bytes == 0) return false;
    const std::size_t piece = (static_cast<std::size_t>(message_bytes) + fragments - 1) / fragments;
    offset = piece * index;
    if (offset >= message_bytes) return false;
    length = std::min<std::size_t>(piece, message_bytes - offset);
    // Every piece but the last is full, and the last is not empty.
    return index + 1 == fragments ? true : length == piece;
}

bool sendFragmented(const Bytes& message, std::uint64_t token, MessageNumbering& numbering,
                    std::size_t datagram_bytes, const std::function<bool(const std::uint8_t*, std::size_t)>& emit) {
    if (message.size() < 8 || message.size() > kMaxDatagramMessageBytes || datagram_bytes <= kDatagramHeaderBytes)
        return false;
    const std::size_t room = datagram_bytes - kDatagramHeaderBytes;
    const std::size_t count = (message.size() + room - 1) / room;
    // The count has to fit the 16-bit header field, and the 16-bit loop index below could never
    // reach a larger one.
    if (count > UINT16_MAX) return false;
    DatagramHeader header;
    header.token = token;
    header.message_bytes = static_cast<std::uint32_t>(message.size());
    header.fragments = static_cast<std::uint16_t>(count);
    header.message_type = message[0];
    // The numbers are spent even if `emit` fails partway, so the receiver can see such a message
    // as a gap.
    numbering.next(header.message_type, header.message_number, header.kind_number);
    std::uint8_t datagram[kMaxDatagramBytes];
    for (std::uint16_t i = 0; i < count; ++i) {
        std::size_t offset = 0, length = 0;
        if (!fragmentRange(header.message_bytes, header.fragments, i, offset, length)) return false;
        header.fragment = i;
        writeHeader(datagram, header);
        std::memcpy(datagram + kDatagramHeaderBytes, message.data() + offset, length);
        if (!emit(datagram, kDatagramHeaderBytes + length)) return false;
    }
    return true;
}

void Reassembler::drop(std::map<std::uint32_t, Partial>::iterator it) {
    bytes_in_progress_ -= it->second.bytes.size();
    partial_.erase(it);
}

// Moves forward only, so finishing an older message never reopens numbers already closed.
void Reassembler::markFinished(std::uint32_t number) {
    if (!finished_before_ || older(*finished_before_, number)) finished_before_ = number;
}

bool Reassembler::startsOver(std::uint32_t number) const {
    if (!finished_before_) return false;
    // Unsigned differences wrap, and the smaller one tells the direction: from 4294967295 to 4,
    // ahead is 5 and behind is huge, so this is a small step forward. Only a jump beyond the limit
    // for its direction counts as a new numbering.
    const std::uint32_t ahead = number - *finished_before_, behind = *finished_before_ - number;
    return ahead <= behind ? ahead > kMaxNumberJump : behind > kMaxNumberLag;
}

void Reassembler::startOver() {
    partial_.clear();
    bytes_in_progress_ = 0;
    // Without this, a numbering that began again lower would be dropped as late. The last handed
    // messages are forgotten too, so no loss is counted across the restart; the loss totals stay.
    finished_before_.reset();
    for (auto& handed : handed_) handed.reset();
}

void Reassembler::countGap(const DatagramHeader& header) {
    const auto kind = messageKind(header.message_type);
    auto& handed = handed_[static_cast<std::size_t>(kind)];
    if (handed) {
        // The step in 24-bit kind numbers, signed: a step that is not forward (a sender that
        // does not number kinds, or started them over) counts nothing.
        const std::uint32_t forward = (header.kind_number - handed->kind_number) & kKindNumberMask;
        const std::int32_t step = static_cast<std::int32_t>(forward << 8) >> 8;
        if (step > 1) {
            // No more of this kind can be missing than messages were numbered between the two
            // and not handed on; the stream's number cannot jump far (see kMaxNumberJump).
            const std::int64_t between = header.message_number - handed->message_number - 1;
            const auto others = static_cast<std::int64_t>(handed_count_ - handed->handed_count);
            // The smaller bound wins. If the last video was message 10 and this one is 14, three
            // numbers lie between; with one audio message handed on since, at most 2 are missing,
            // even if the kind number stepped by 4.
            const std::int64_t missing = std::clamp<std::int64_t>(between - others, 0, step - 1);
            if (kind == MessageKind::video) losses_.video += missing;
            else if (kind == MessageKind::audio) losses_.audio += missing;
            else losses_.other += missing;
        }
    }
    handed = Handed{header.message_number, header.kind_number, ++handed_count_};
}

std::optional<Bytes> Reassembler::take(const std::uint8_t* datagram, std::size_t size, std::string& refusal) {
    // An empty refusal with no result means the piece was stored, late or repeated; a filled one
    // means the datagram was rejected.
    refusal.clear();
    const auto header = parseDatagramHeader(datagram, size);
    std::size_t offset = 0, length = 0;
    if (!header) {
        refusal = "not a datagram of this protocol";
    } else if (header->token != token_) {
        refusal = "a datagram of another stream";
    } else if (header->message_bytes > kMaxDatagramMessageBytes || header->message_bytes < 8) {
        refusal = "a datagram of a message too large or too small";
    } else if (!fragmentRange(header->message_bytes, header->fragments, header->fragment, offset, length) ||
               length != size - kDatagramHeaderBytes) {
        refusal = "a datagram whose piece does not fit its message";
    }
    // Comes before the numbering is looked at, so a datagram of another stream cannot make this
    // one start over.
    if (!refusal.empty()) {
        ++losses_.refused_datagrams;
        return std::nullopt;
    }
    const std::uint32_t number = header->message_number;
    auto it = partial_.find(number);
    if (it == partial_.end() && startsOver(number)) {
        startOver();
        it = partial_.end();
    }
    // A piece of a message already handed on or given up: late or repeated, and of no use.
    if (finished_before_ && !older(*finished_before_, number)) return std::nullopt;

    if (it == partial_.end()) {
        // Stops once partial_ is empty, so a message above the byte limit on its own is still
        // begun.
        while (!partial_.empty() && (partial_.size() >= kMaxMessagesInProgress ||
                                     bytes_in_progress_ + header->message_bytes > kMaxBytesInProgress)) {
            // Make room by the oldest; when that is this one, this one is given up.
            auto oldest = partial_.begin();
            // The map sorts by plain value, which puts 0 before 4294967295 even after a wrap, so
            // the oldest has to be searched for.
            for (auto p = partial_.begin(); p != partial_.end(); ++p)
                if (older(p->first, oldest->first)) oldest = p;
            if (older(number, oldest->first)) {
                // Marked finished so that its later pieces are dropped instead of starting it
                // again.
                markFinished(number);
                return std::nullopt;
            }
            markFinished(oldest->first);
            drop(oldest);
        }
        Partial partial;
        partial.header = *header;
        // The full size is reserved and counted at the first piece to arrive, whichever that is,
        // so pieces can be copied in any order.
        partial.bytes.resize(header->message_bytes);
        partial.arrived.assign(header->fragments, false);
        partial.missing = header->fragments;
        bytes_in_progress_ += partial.bytes.size();
        it = partial_.emplace(number, std::move(partial)).first;
    }
    Partial& partial = it->second;
    // `offset` was worked out from this datagram's own header; it fits the buffer only if size and
    // count equal those the buffer was made for.
    if (partial.header.message_bytes != header->message_bytes || partial.header.fragments != header->fragments ||
        partial.header.message_type != header->message_type || partial.header.kind_number != header->kind_number) {
        refusal = "a datagram that contradicts the others of its message";
        ++losses_.refused_datagrams;
        return std::nullopt;
    }
    // A repeat must not lower `missing`, or the message would pass as whole with a hole in it.
    if (partial.arrived[header->fragment]) return std::nullopt;
    partial.arrived[header->fragment] = true;
    std::memcpy(partial.bytes.data() + offset, datagram + kDatagramHeaderBytes, length);
    if (--partial.missing != 0) return std::nullopt;

    Bytes whole = std::move(partial.bytes);
    // Copied because the erase below destroys `partial`, and countGap still needs the header.
    const DatagramHeader partial_header = partial.header;
    bytes_in_progress_ -= whole.size();
    partial_.erase(it);
    // The stream's messages go out one after the other: a message still missing pieces when a
    // later one is whole has lost them.
    for (auto p = partial_.begin(); p != partial_.end();) {
        if (older(p->first, number)) {
            bytes_in_progress_ -= p->second.bytes.size();
            p = partial_.erase(p);
        } else {
            ++p;
        }
    }
    markFinished(number);
    countGap(partial_header);
    return whole;
}

}  // namespace rvx::transport
