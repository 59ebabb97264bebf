/*
 * Turns metadata text that carries a KVM message into a readable description. kvmPrintMetadata()
 * passes the text to kvmDescribeMetadata(), which checks for the marker, extracts and decodes the
 * attribute and describes the bytes by their type. Text without a usable message gives an empty
 * string, so nothing is printed.
 */
#include "common/kvm_decoder.h"

#include "common/base64.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

namespace common {
namespace {

constexpr std::string_view kAttributeStart = "u=\"";
// The window searched for the closing quote, which must itself fall inside it; the encoded text
// can thus have at most 254 characters.
constexpr std::size_t kMaxEncodedLength = 255;

[[gnu::format(printf, 2, 3)]] void appendFormatted(std::string& out, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    // Measuring uses up an argument list, so it works on a copy and `args` stays fresh for the
    // real write.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        const std::size_t at = out.size();
        // One byte more than the text, for the NUL that vsnprintf writes; the second resize cuts
        // it off again.
        out.resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, args);
        out.resize(at + static_cast<std::size_t>(length));
    }
    va_end(args);
}

// Little-endian field reads in which bytes beyond the end of the message count as 0.
class MessageReader {
public:
    // Keeps a reference, so the message must outlive the reader.
    explicit MessageReader(const KvmMessage& message) : message_(message) {}

    // Takes up to 4 bytes, lowest first: 34 12 reads as 0x1234. If the message ends after 34, the
    // result is 0x34.
    std::uint32_t uint(std::size_t offset, int bytes) const {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::size_t at = offset + static_cast<std::size_t>(i);
            if (at < message_.size()) value |= static_cast<std::uint32_t>(message_[at]) << (8 * i);
        }
        return value;
    }
    // Reinterprets the four bytes as a float's bit pattern; it does not convert an integer.
    double real(std::size_t offset) const { return std::bit_cast<float>(uint(offset, 4)); }
    int int32(std::size_t offset) const { return static_cast<int>(uint(offset, 4)); }

private:
    const KvmMessage& message_;
};

void appendBytes(std::string& out, const KvmMessage& message) {
    for (const std::uint8_t byte : message) appendFormatted(out, "%02x ", byte);
}

}  // namespace

bool kvmIsMessageText(std::string_view metadataText) {
    // Only text before the first NUL counts; without a NUL, find() gives npos and substr() keeps
    // everything.
    return metadataText.substr(0, metadataText.find('\0')).find("rvx_kvm") != std::string_view::npos;
}

// From <rvx_kvm u="Cg=="/> this takes "Cg==", which decodes to the single byte 10.
// kvmDescribeMessage() then shows a vertical wheel message whose missing amount reads as 0.0.
std::optional<KvmMessage> kvmExtractMessage(std::string_view metadataText) {
    const std::string_view text = metadataText.substr(0, metadataText.find('\0'));
    const std::size_t attribute = text.find(kAttributeStart);
    if (attribute == std::string_view::npos) return std::nullopt;
    const std::string_view value = text.substr(attribute + kAttributeStart.size(), kMaxEncodedLength);
    const std::size_t quote = value.find('"');
    if (quote == std::string_view::npos) return std::nullopt;
    KvmMessage message = base64Decode(value.substr(0, quote));
    // Either the attribute was empty or its first characters were not base64.
    if (message.empty()) return std::nullopt;
    return message;
}

std::string kvmDescribeMessage(const KvmMessage& message) {
    const MessageReader read(message);
    // An empty message gets -1 and reaches the default case, which then has no bytes to list.
    const int type = message.empty() ? -1 : message[0];
    std::string out = "KVM MSG: ";
    switch (type) {
        case 0:
        case 1:
        case 2:
            appendFormatted(out, "Cursor Shape type %d ", type);
            appendBytes(out, message);
            break;
        case 3:
            // Byte 0 is the type, the two floats start at 1 and 5, and the visible flag is byte 9,
            // as kvmCursorPositionMessage() writes them.
            appendFormatted(out, "Cursor Position  %.05f,%.05f vis=%d", read.real(1), read.real(5),
                            static_cast<int>(read.uint(9, 1)));
            break;
        case 4: case 5: case 6: case 7: case 8: case 9:
            appendFormatted(out, "Mouse Click type %d ", type);
            break;
        case 10:
            appendFormatted(out, "Mouse Wheel Y %.1f ", read.real(1));
            break;
        case 11:
            appendFormatted(out, "Mouse Wheel X %.1f ", read.real(1));
            break;
        case 12:
            // The keysym is at 1 and the down flag at 5, four bytes each. dataLength is the size
            // of the whole message, type byte included.
            appendFormatted(out, "Keyboard code=0x%x keyDown=%d dataLength=%d\n", read.uint(1, 4), read.int32(5),
                            static_cast<int>(message.size()));
            break;
        case 13:
            out += "Clipboard ";
            appendBytes(out, message);
            break;
        case 14:
            // The size takes two bytes, so the floats start at 3 and 7; reading byte by byte makes
            // their alignment irrelevant.
            appendFormatted(out, "Touch size=%d @ %.05f,%.05f ", static_cast<int>(read.uint(1, 2)), read.real(3),
                            read.real(7));
            appendBytes(out, message);
            break;
        default:
            appendBytes(out, message);
            break;
    }
    out += '\n';
    return out;
}

std::string kvmDescribeMetadata(std::string_view metadataText) {
    if (!kvmIsMessageText(metadataText)) return {};
    const auto message = kvmExtractMessage(metadataText);
    return message ? kvmDescribeMessage(*message) : std::string();
}

void kvmPrintMetadata(std::string_view metadataText) {
    const std::string printout = kvmDescribeMetadata(metadataText);
    std::fwrite(printout.data(), 1, printout.size(), stdout);
}

}  // namespace common
