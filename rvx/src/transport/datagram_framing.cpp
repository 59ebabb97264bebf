#include "transport/datagram_framing.h"

#include <algorithm>
#include <cstring>

namespace rvx::transport {
namespace {

constexpr std::uint32_t kMagic = 0x44585652;  // "RVXD"

template <typename T>
void put(std::uint8_t* out, T value) {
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
    out[25] = out[26] = out[27] = 0;
}

}  // namespace

std::optional<DatagramHeader> parseDatagramHeader(const std::uint8_t* datagram, std::size_t size) {
    if (size < kDatagramHeaderBytes || get<std::uint32_t>(datagram) != kMagic) return std::nullopt;
    DatagramHeader h;
    h.token = get<std::uint64_t>(datagram + 4);
    h.message_number = get<std::uint32_t>(datagram + 12);
    h.message_bytes = get<std::uint32_t>(datagram + 16);
    h.fragment = get<std::uint16_t>(datagram + 20);
    h.fragments = get<std::uint16_t>(datagram + 22);
    h.message_type = datagram[24];
    return h;
}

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

bool sendFragmented(const Bytes& message, std::uint64_t token, std::uint32_t message_number,
                    std::size_t datagram_bytes, const std::function<bool(const std::uint8_t*, std::size_t)>& emit) {
    if (message.size() < 8 || message.size() > kMaxDatagramMessageBytes || datagram_bytes <= kDatagramHeaderBytes)
        return false;
    const std::size_t room = datagram_bytes - kDatagramHeaderBytes;
    const std::size_t count = (message.size() + room - 1) / room;
    if (count > UINT16_MAX) return false;
    DatagramHeader header;
    header.token = token;
    header.message_number = message_number;
    header.message_bytes = static_cast<std::uint32_t>(message.size());
    header.fragments = static_cast<std::uint16_t>(count);
    header.message_type = message[0];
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

void Reassembler::countLoss(std::uint8_t message_type) {
    // A stream joined in the middle of a message (a multicast group, say) begins with a piece.
    if (!seen_whole_) return;
    if (message_type == 3) ++losses_.video;
    else if (message_type == 4) ++losses_.audio;
    else ++losses_.other;
}

void Reassembler::drop(std::map<std::uint32_t, Partial>::iterator it) {
    countLoss(it->second.header.message_type);
    bytes_in_progress_ -= it->second.bytes.size();
    partial_.erase(it);
}

void Reassembler::markFinished(std::uint32_t number) {
    if (!finished_before_ || older(*finished_before_, number)) finished_before_ = number;
}

std::optional<Bytes> Reassembler::take(const std::uint8_t* datagram, std::size_t size, std::string& refusal) {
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
    if (!refusal.empty()) {
        ++losses_.refused_datagrams;
        return std::nullopt;
    }
    const std::uint32_t number = header->message_number;
    // A piece of a message already handed on or given up: late or repeated, and of no use.
    if (finished_before_ && !older(*finished_before_, number)) return std::nullopt;

    auto it = partial_.find(number);
    if (it == partial_.end()) {
        while (!partial_.empty() && (partial_.size() >= kMaxMessagesInProgress ||
                                     bytes_in_progress_ + header->message_bytes > kMaxBytesInProgress)) {
            // Make room by the oldest; when that is this one, this one is given up.
            auto oldest = partial_.begin();
            for (auto p = partial_.begin(); p != partial_.end(); ++p)
                if (older(p->first, oldest->first)) oldest = p;
            if (older(number, oldest->first)) {
                countLoss(header->message_type);
                markFinished(number);
                return std::nullopt;
            }
            markFinished(oldest->first);
            drop(oldest);
        }
        Partial partial;
        partial.header = *header;
        partial.bytes.resize(header->message_bytes);
        partial.arrived.assign(header->fragments, false);
        partial.missing = header->fragments;
        bytes_in_progress_ += partial.bytes.size();
        it = partial_.emplace(number, std::move(partial)).first;
    }
    Partial& partial = it->second;
    if (partial.header.message_bytes != header->message_bytes || partial.header.fragments != header->fragments ||
        partial.header.message_type != header->message_type) {
        refusal = "a datagram that contradicts the others of its message";
        ++losses_.refused_datagrams;
        return std::nullopt;
    }
    if (partial.arrived[header->fragment]) return std::nullopt;
    partial.arrived[header->fragment] = true;
    std::memcpy(partial.bytes.data() + offset, datagram + kDatagramHeaderBytes, length);
    if (--partial.missing != 0) return std::nullopt;

    Bytes whole = std::move(partial.bytes);
    bytes_in_progress_ -= whole.size();
    partial_.erase(it);
    // The stream's messages go out one after the other: a message still missing pieces when a
    // later one is whole has lost them.
    for (auto p = partial_.begin(); p != partial_.end();) {
        if (older(p->first, number)) {
            countLoss(p->second.header.message_type);
            bytes_in_progress_ -= p->second.bytes.size();
            p = partial_.erase(p);
        } else {
            ++p;
        }
    }
    markFinished(number);
    seen_whole_ = true;
    return whole;
}

}  // namespace rvx::transport
