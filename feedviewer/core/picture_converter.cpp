#include "core/picture_converter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct YuvTables {
    std::array<int, 256> luma;  // 16.16 fixed point contributions
    std::array<int, 256> redFromCr;
    std::array<int, 256> greenFromCb;
    std::array<int, 256> greenFromCr;
    std::array<int, 256> blueFromCb;
};

YuvTables makeTables(double kr, double kb) {
    const double kg = 1.0 - kr - kb;
    YuvTables t{};
    for (int v = 0; v < 256; ++v) {
        const double y = (v - 16) * 255.0 / 219.0;
        const double c = (v - 128) * 255.0 / 224.0;
        t.luma[v] = static_cast<int>(y * 65536.0);
        t.redFromCr[v] = static_cast<int>(c * 2.0 * (1.0 - kr) * 65536.0);
        t.blueFromCb[v] = static_cast<int>(c * 2.0 * (1.0 - kb) * 65536.0);
        t.greenFromCb[v] = static_cast<int>(-c * 2.0 * (1.0 - kb) * kb / kg * 65536.0);
        t.greenFromCr[v] = static_cast<int>(-c * 2.0 * (1.0 - kr) * kr / kg * 65536.0);
    }
    return t;
}

const YuvTables& tablesFor(int height) {
    static const YuvTables bt709 = makeTables(0.2126, 0.0722);
    static const YuvTables bt601 = makeTables(0.299, 0.114);
    return height > 576 ? bt709 : bt601;
}

// Values of (fixed + 0.5) >> 16 from -512 to 767 held to 0..255 by lookup, without branches.
struct ClipTable {
    std::array<std::uint8_t, 1280> values{};
    ClipTable() {
        for (int i = 0; i < 1280; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(i - 512, 0, 255));
    }
};
const ClipTable kClip;

inline std::uint32_t clamp8(int fixed) {
    return kClip.values[static_cast<std::size_t>(((fixed + 32768) >> 16) + 512)];
}

inline std::uint32_t yuvToArgb(const YuvTables& t, int y, int cb, int cr) {
    const int l = t.luma[static_cast<std::size_t>(y)];
    return 0xFF000000u | clamp8(l + t.redFromCr[static_cast<std::size_t>(cr)]) << 16 |
           clamp8(l + t.greenFromCb[static_cast<std::size_t>(cb)] + t.greenFromCr[static_cast<std::size_t>(cr)]) << 8 |
           clamp8(l + t.blueFromCb[static_cast<std::size_t>(cb)]);
}

}  // namespace

void PictureConverter::convert(const CachedPicture& picture, std::uint32_t* destination, int width, int height,
                               int destination_stride) {
    if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0) return;
    sourceColumns_.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        sourceColumns_[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<std::int64_t>(x) * picture.width / width);
    const YuvTables& tables = tablesFor(picture.height);
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    for (int y = 0; y < height; ++y) {
        const int sourceRow = static_cast<int>(static_cast<std::int64_t>(y) * picture.height / height);
        auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(destination) +
                                                     static_cast<std::size_t>(y) * destination_stride);
        switch (picture.layout) {
        case kLayoutBGRA: {
            const auto* row = picture.data + static_cast<std::size_t>(sourceRow) * picture.width * 4;
            for (int x = 0; x < width; ++x)
                std::memcpy(&out[x], row + static_cast<std::size_t>(sourceColumns_[static_cast<std::size_t>(x)]) * 4, 4);
            break;
        }
        case kLayoutUYVY: {
            const auto* row = picture.data + static_cast<std::size_t>(sourceRow) * picture.width * 2;
            for (int x = 0; x < width; ++x) {
                const int sx = sourceColumns_[static_cast<std::size_t>(x)];
                const auto* pair = row + static_cast<std::size_t>(sx / 2) * 4;
                out[x] = yuvToArgb(tables, pair[(sx & 1) ? 3 : 1], pair[0], pair[2]);
            }
            break;
        }
        case kLayoutP216: {
            // Little-endian 16-bit samples: the high byte is the 8-bit value.
            const auto* lumaRow = picture.data + static_cast<std::size_t>(sourceRow) * picture.width * 2;
            const auto* chromaRow = picture.data + pixels * 2 + static_cast<std::size_t>(sourceRow) * picture.width * 2;
            for (int x = 0; x < width; ++x) {
                const int sx = sourceColumns_[static_cast<std::size_t>(x)];
                const auto* chroma = chromaRow + static_cast<std::size_t>(sx / 2) * 4;
                out[x] = yuvToArgb(tables, lumaRow[static_cast<std::size_t>(sx) * 2 + 1], chroma[1], chroma[3]);
            }
            break;
        }
        default: std::memset(out, 0, static_cast<std::size_t>(width) * 4); break;
        }
    }
}
