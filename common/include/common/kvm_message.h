// KVM control messages: a receiver drives the mouse and keyboard of a source by sending them upstream
// as metadata. A message is a type byte followed by a little-endian payload (floats IEEE 754, 32-bit);
// on the wire it is Base64 text in the attribute "u" of an empty "rvx_kvm" element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace common {

using KvmMessage = std::vector<std::uint8_t>;

enum class KvmType : std::uint8_t {
    CursorShapeFirst = 0,  // 0 to 2: cursor shapes, payload not produced here
    CursorShapeLast = 2,
    CursorPosition = 3,    // x (float), y (float), visible (uint8)
    LeftDown = 4,          // buttons: 4 + button, plus 3 for a release
    OtherDown = 5,
    RightDown = 6,
    LeftUp = 7,
    OtherUp = 8,
    RightUp = 9,
    WheelVertical = 10,    // amount (float)
    WheelHorizontal = 11,  // amount (float)
    Key = 12,              // X11 keysym (int32), key down (int32, 1 or 0)
    Clipboard = 13,        // payload not produced here
    Touch = 14,            // size (uint16), x (float), y (float), further bytes
};

inline constexpr std::size_t kKvmMaxMessageBytes = 256;

// Mouse buttons numbered so that 4 + button is the press type and 7 + button the release type.
enum class KvmButton : std::uint8_t { Left = 0, Other = 1, Right = 2 };

// The wheel amount for one notch in either direction.
inline constexpr float kKvmWheelNotch = 120.0f;

// Cursor position as fractions of the picture: 0 at the left and top edges, 1 at the right and bottom.
KvmMessage kvmCursorPositionMessage(float x, float y, bool visible);
KvmMessage kvmButtonMessage(KvmButton button, bool released);
KvmMessage kvmWheelMessage(KvmType direction, float amount);
KvmMessage kvmKeyMessage(std::int32_t keysym, bool down);

// The metadata text that carries a message: <rvx_kvm u="BASE64"/>. It is sent with its terminating
// zero counted in the length.
std::string kvmMetadataText(const KvmMessage& message);

}  // namespace common
