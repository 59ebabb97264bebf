/*
 * Builds KVM messages as bytes, a type byte followed by little-endian fields, and wraps them as
 * metadata text. kvmDescribeMessage() reads the same layouts by fixed offsets, so a change of
 * field order or width must be made in both places.
 */
#include "common/kvm_message.h"

#include "common/base64.h"

#include <bit>

namespace common {
namespace {

void appendUint32(KvmMessage& message, std::uint32_t value) {
    // Shifting gives the same bytes on any host: 0xFF0D becomes 0D FF 00 00.
    for (int shift = 0; shift < 32; shift += 8) message.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendFloat(KvmMessage& message, float value) { appendUint32(message, std::bit_cast<std::uint32_t>(value)); }

KvmMessage startMessage(KvmType type) { return KvmMessage{static_cast<std::uint8_t>(type)}; }

}  // namespace

KvmMessage kvmCursorPositionMessage(float x, float y, bool visible) {
    KvmMessage message = startMessage(KvmType::CursorPosition);
    appendFloat(message, x);
    appendFloat(message, y);
    message.push_back(visible ? 1 : 0);
    return message;
}

KvmMessage kvmButtonMessage(KvmButton button, bool released) {
    // Needs three consecutive down types in KvmButton's order, followed by the three up types.
    // With LeftDown at 4, releasing button 2 gives 4 + 2 + 3 = 9.
    const int type = static_cast<int>(KvmType::LeftDown) + static_cast<int>(button) + (released ? 3 : 0);
    return KvmMessage{static_cast<std::uint8_t>(type)};
}

KvmMessage kvmWheelMessage(KvmType direction, float amount) {
    KvmMessage message = startMessage(direction);
    appendFloat(message, amount);
    return message;
}

KvmMessage kvmKeyMessage(std::int32_t keysym, bool down) {
    KvmMessage message = startMessage(KvmType::Key);
    appendUint32(message, static_cast<std::uint32_t>(keysym));
    // The flag takes four bytes here, unlike the single visible byte of a cursor message.
    appendUint32(message, down ? 1 : 0);
    return message;
}

std::string kvmMetadataText(const KvmMessage& message) {
    // Base64 contains no quotes or angle brackets, so the value needs no escaping.
    return "<rvx_kvm u=\"" + base64Encode(message.data(), message.size()) + "\"/>";
}

}  // namespace common
