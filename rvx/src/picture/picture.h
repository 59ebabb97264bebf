// Picture layouts the SDK carries, and the limits on pictures that arrive from the network.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rvx {

inline constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

inline constexpr std::uint32_t kFourccUyvy = fourcc('U', 'Y', 'V', 'Y');
inline constexpr std::uint32_t kFourccBgra = fourcc('B', 'G', 'R', 'A');
inline constexpr std::uint32_t kFourccP216 = fourcc('P', '2', '1', '6');

inline constexpr int kMaxPictureWidth = 8192;
inline constexpr int kMaxPictureHeight = 4320;

// A picture in caller or SDK memory. P216: `height` rows of luma at `stride`, then `height` rows
// of interleaved Cb Cr at the same stride.
struct PictureView {
    int width = 0;
    int height = 0;
    std::uint32_t fourcc = 0;
    const std::uint8_t* data = nullptr;
    int stride = 0;
};

// Bytes of one line of one plane, tightly packed.
inline std::size_t rowBytes(std::uint32_t code, int width) {
    return static_cast<std::size_t>(width) * (code == kFourccBgra ? 4 : 2);
}

inline int planeCount(std::uint32_t code) { return code == kFourccP216 ? 2 : 1; }

inline std::size_t tightSize(std::uint32_t code, int width, int height) {
    return rowBytes(code, width) * static_cast<std::size_t>(height) * planeCount(code);
}

inline bool isKnownFourcc(std::uint32_t code) {
    return code == kFourccUyvy || code == kFourccBgra || code == kFourccP216;
}

// Known layout, size inside the limits, and an even width for the 4:2:2 layouts.
inline bool isValidPicture(std::uint32_t code, int width, int height) {
    if (!isKnownFourcc(code)) return false;
    if (width < 2 || height < 1 || width > kMaxPictureWidth || height > kMaxPictureHeight) return false;
    return code == kFourccBgra || width % 2 == 0;
}

// Row `y` of plane `plane` of a view.
inline const std::uint8_t* rowOf(const PictureView& view, int plane, int y) {
    return view.data + (static_cast<std::size_t>(plane) * view.height + y) * static_cast<std::size_t>(view.stride);
}

}  // namespace rvx
