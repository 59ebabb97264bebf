/*
 * Converts a device's raw samples into interleaved floats. The format is resolved once by
 * sampleReaderFor, which returns a template instance built for that format, and interleaveAreas
 * then makes one indirect call per sample with no further format test. The readers all assemble
 * their word byte by byte in loadUnsigned, so neither the alignment of the sample nor the byte
 * order of the host matters.
 */
#include "core/audio/sample_format.h"

#include <bit>
#include <cstdint>

namespace screenfeed {
namespace {

// The integer of `Bytes` bytes at `sample`, stored little- or big-endian.
template <int Bytes, bool BigEndian>
std::uint64_t loadUnsigned(const char* sample) {
    // Read as unsigned char, because a plain char of 0x80 or more may be negative and would smear
    // ones over the higher bytes when widened.
    const auto* bytes = reinterpret_cast<const unsigned char*>(sample);
    std::uint64_t value = 0;
    for (int i = 0; i < Bytes; ++i) {
        // The bytes 34 12 (hex) give 0x1234 little-endian, where the second byte moves up by 8,
        // and 0x3412 big-endian, where the first one does.
        const int shift = BigEndian ? 8 * (Bytes - 1 - i) : 8 * i;
        value |= static_cast<std::uint64_t>(bytes[i]) << shift;
    }
    return value;
}

// Integer samples of `Bits` significant bits in a word of `Bytes` bytes (24-bit samples sit in
// the low three bytes of a 32-bit word).
template <int Bits, int Bytes, bool BigEndian, bool Signed>
float integerSample(const char* sample) {
    // The shift is done in 64 bits because Bits goes up to 32, and shifting a 32-bit one by 32 is
    // undefined.
    constexpr std::uint64_t kMask = (std::uint64_t{1} << Bits) - 1;
    // Flipping the sign bit and subtracting half scale sign-extends a value of any width: for 16
    // bits, 0xFFFF becomes 0x7FFF - 0x8000 = -1, and 0x8000 becomes 0 - 0x8000 = -32768.
    constexpr std::uint64_t kHalf = std::uint64_t{1} << (Bits - 1);
    // For 24-bit samples the mask drops the fourth byte, so its content has no effect on the
    // result.
    const std::uint64_t bits = loadUnsigned<Bytes, BigEndian>(sample) & kMask;
    // Signed: two's complement; unsigned: offset binary with silence at half scale.
    const std::int64_t value = Signed ? static_cast<std::int64_t>(bits ^ kHalf) - static_cast<std::int64_t>(kHalf)
                                      : static_cast<std::int64_t>(bits) - static_cast<std::int64_t>(kHalf);
    // A double holds every 32-bit integer exactly, so the one rounding is the final narrowing. For
    // 16 bits, -32768 gives -1 and 16384 gives 0.5.
    return static_cast<float>(static_cast<double>(value) / static_cast<double>(kHalf));
}

template <bool BigEndian>
float float32Sample(const char* sample) {
    // bit_cast needs both types to have the same size, hence the narrowing to 32 bits first. The
    // value is neither scaled nor clamped.
    return std::bit_cast<float>(static_cast<std::uint32_t>(loadUnsigned<4, BigEndian>(sample)));
}

template <bool BigEndian>
float float64Sample(const char* sample) {
    return static_cast<float>(std::bit_cast<double>(loadUnsigned<8, BigEndian>(sample)));
}

}  // namespace

SampleToFloat sampleReaderFor(SoundIoFormat format) {
    switch (format) {
    case SoundIoFormatS8: return integerSample<8, 1, false, true>;
    case SoundIoFormatU8: return integerSample<8, 1, false, false>;
    case SoundIoFormatS16LE: return integerSample<16, 2, false, true>;
    case SoundIoFormatS16BE: return integerSample<16, 2, true, true>;
    case SoundIoFormatU16LE: return integerSample<16, 2, false, false>;
    case SoundIoFormatU16BE: return integerSample<16, 2, true, false>;
    case SoundIoFormatS24LE: return integerSample<24, 4, false, true>;
    case SoundIoFormatS24BE: return integerSample<24, 4, true, true>;
    case SoundIoFormatU24LE: return integerSample<24, 4, false, false>;
    case SoundIoFormatU24BE: return integerSample<24, 4, true, false>;
    case SoundIoFormatS32LE: return integerSample<32, 4, false, true>;
    case SoundIoFormatS32BE: return integerSample<32, 4, true, true>;
    case SoundIoFormatU32LE: return integerSample<32, 4, false, false>;
    case SoundIoFormatU32BE: return integerSample<32, 4, true, false>;
    case SoundIoFormatFloat32LE: return float32Sample<false>;
    case SoundIoFormatFloat32BE: return float32Sample<true>;
    case SoundIoFormatFloat64LE: return float64Sample<false>;
    case SoundIoFormatFloat64BE: return float64Sample<true>;
    case SoundIoFormatInvalid: break;
    }
    // Callers must test for null before they pass the reader on, as interleaveAreas calls it
    // unchecked.
    return nullptr;
}

void interleaveAreas(const SoundIoChannelArea* areas, int channel_count, int frame_count, SampleToFloat read,
                     float* out) {
    // Needs room for frame_count * channel_count floats at out. Two channels come out as L0 R0 L1
    // R1.
    for (int frame = 0; frame < frame_count; ++frame) {
        for (int channel = 0; channel < channel_count; ++channel) {
            // The step is widened before it is multiplied by the frame, so a long buffer cannot
            // overflow int.
            const SoundIoChannelArea& area = areas[channel];
            *out++ = read(area.ptr + static_cast<std::ptrdiff_t>(area.step) * frame);
        }
    }
}

}  // namespace screenfeed
