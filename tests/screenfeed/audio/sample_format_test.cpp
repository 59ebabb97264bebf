// The read callback's copy: every device format read as float at full scale, and areas of any
// step gathered into interleaved frames.
#include "core/audio/sample_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using screenfeed::interleaveAreas;
using screenfeed::sampleReaderFor;

struct FormatCase {
    SoundIoFormat format;
    std::vector<std::uint8_t> bytes;  // one sample as the device stores it
    float expected;
};

TEST(SampleFormat, EveryFormatReadsAtFullScale) {
    // Signed samples are divided by half their range, and unsigned ones first have their midpoint
    // taken off. S16LE 00 40 is 16384, and 16384 / 32768 = 0.5; U16LE 00 C0 is 49152, less 32768
    // is 16384, again 0.5. The 24-bit formats sit in 4-byte words. The S24BE case has a zero
    // padding byte before C0 00 00, so the sign must come from the 24-bit value and not from the
    // word's top bit.
    const FormatCase cases[] = {
        {SoundIoFormatS8, {0x80}, -1.0f},
        {SoundIoFormatS8, {0x40}, 0.5f},
        {SoundIoFormatU8, {0x80}, 0.0f},
        {SoundIoFormatU8, {0x00}, -1.0f},
        {SoundIoFormatS16LE, {0x00, 0x40}, 0.5f},
        {SoundIoFormatS16LE, {0x00, 0x80}, -1.0f},
        {SoundIoFormatS16BE, {0xC0, 0x00}, -0.5f},
        {SoundIoFormatU16LE, {0x00, 0xC0}, 0.5f},
        {SoundIoFormatU16BE, {0x80, 0x00}, 0.0f},
        {SoundIoFormatS24LE, {0x00, 0x00, 0x40, 0x00}, 0.5f},
        {SoundIoFormatS24LE, {0x00, 0x00, 0xC0, 0xFF}, -0.5f},  // the top byte of the word is padding
        {SoundIoFormatS24BE, {0x00, 0xC0, 0x00, 0x00}, -0.5f},
        {SoundIoFormatU24LE, {0x00, 0x00, 0x80, 0x00}, 0.0f},
        {SoundIoFormatU24BE, {0x00, 0x00, 0x00, 0x00}, -1.0f},
        {SoundIoFormatS32LE, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
        {SoundIoFormatS32BE, {0x40, 0x00, 0x00, 0x00}, 0.5f},
        {SoundIoFormatU32LE, {0x00, 0x00, 0x00, 0x80}, 0.0f},
        {SoundIoFormatU32BE, {0xC0, 0x00, 0x00, 0x00}, 0.5f},
        {SoundIoFormatFloat32LE, {0x00, 0x00, 0x40, 0x3F}, 0.75f},
        {SoundIoFormatFloat32BE, {0xBF, 0x40, 0x00, 0x00}, -0.75f},
        {SoundIoFormatFloat64LE, {0, 0, 0, 0, 0, 0, 0xE8, 0x3F}, 0.75f},
        {SoundIoFormatFloat64BE, {0xBF, 0xE0, 0, 0, 0, 0, 0, 0}, -0.5f},
    };
    for (const FormatCase& c : cases) {
        const auto read = sampleReaderFor(c.format);
        // Ends the test before a missing reader is called through a null pointer.
        ASSERT_NE(read, nullptr) << soundio_format_string(c.format);
        // Checks the table itself against libsoundio: a sample written with too few bytes would
        // make the reader run past the vector.
        EXPECT_EQ(static_cast<int>(c.bytes.size()), soundio_get_bytes_per_sample(c.format));
        EXPECT_FLOAT_EQ(read(reinterpret_cast<const char*>(c.bytes.data())), c.expected)
            << soundio_format_string(c.format);
    }
    EXPECT_EQ(sampleReaderFor(SoundIoFormatInvalid), nullptr);
}

// An area points at its channel's first sample, and its step is the distance in bytes to that
// channel's next one. The pair shares one buffer, so both areas step over two floats and start one
// float apart.
TEST(SampleFormat, AreasOfAnyStepBecomeInterleavedFrames) {
    // Channel 0 interleaved with channel 1 (step 8), channel 2 in a plane of its own (step 4).
    std::vector<float> interleaved_pair = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    std::vector<float> plane = {-0.1f, -0.2f, -0.3f};
    SoundIoChannelArea areas[3] = {
        {reinterpret_cast<char*>(&interleaved_pair[0]), 8},
        {reinterpret_cast<char*>(&interleaved_pair[1]), 8},
        {reinterpret_cast<char*>(plane.data()), 4},
    };
    // Three frames of three channels; 99 marks a place that was not written.
    std::vector<float> out(9, 99.0f);
    interleaveAreas(areas, 3, 3, sampleReaderFor(SoundIoFormatFloat32LE), out.data());
    // The sixth value is frame 1 of channel 2, taken from the separate plane: -0.2.
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.2f, -0.1f, 0.3f, 0.4f, -0.2f, 0.5f, 0.6f, -0.3f}));
}

TEST(SampleFormat, IntegerDeviceFramesArriveAsFloat) {
    // Two stereo frames, (16384, -16384) and (0, 32767). The step is 4 bytes because each frame
    // holds two 2-byte samples.
    const std::int16_t stereo[] = {16384, -16384, 0, 32767};
    SoundIoChannelArea areas[2] = {
        {reinterpret_cast<char*>(const_cast<std::int16_t*>(&stereo[0])), 4},
        {reinterpret_cast<char*>(const_cast<std::int16_t*>(&stereo[1])), 4},
    };
    std::vector<float> out(4);
    interleaveAreas(areas, 2, 2, sampleReaderFor(SoundIoFormatS16LE), out.data());
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    // The positive end stays just below 1, because the divisor is 32768, the magnitude of the most
    // negative sample.
    EXPECT_FLOAT_EQ(out[3], 32767.0f / 32768.0f);
}

}  // namespace
