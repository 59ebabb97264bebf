// What a capture asks of a device, on hand-made device descriptions: the rates, formats and
// layouts of devices that the dummy backend cannot pretend to be.
#include "core/audio/stream_choices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using screenfeed::chooseCaptureLayout;
using screenfeed::chooseSampleFormat;
using screenfeed::chooseSampleRate;
using screenfeed::sentChannelCount;

// One and two channels use libsoundio's own mono and stereo layouts, so they equal what a real
// device would offer. The count must be at least 1, since there is no default layout for 0 and its
// null result would be dereferenced. Wider layouts are made by hand, because tests need counts
// such as 25 and 32.
SoundIoChannelLayout layoutOf(int channels) {
    if (channels <= 2) {
        return *soundio_channel_layout_get_default(channels);
    }
    SoundIoChannelLayout layout{};
    layout.name = "discrete";
    layout.channel_count = channels;
    // The channels array is fixed in size, so filling stops at its end. A 32-channel layout still
    // reports 32 in channel_count, which is what the choice has to judge.
    for (int c = 0; c < channels && c < SOUNDIO_MAX_CHANNELS; ++c) {
        layout.channels[c] = static_cast<SoundIoChannelId>(SoundIoChannelIdAux0 + c);
    }
    return layout;
}

// A device description as a backend fills it; the vectors keep the arrays it points into.
struct FakeDevice {
    std::vector<SoundIoChannelLayout> layouts;
    std::vector<SoundIoFormat> formats{SoundIoFormatFloat32LE};
    std::vector<SoundIoSampleRateRange> rates{{8000, 192000}};
    SoundIoDevice device{};

    // Points the device at the vectors as they are now. Call it after the last change to the lists
    // and on the final object, as replacing a list or copying the FakeDevice leaves earlier
    // pointers aimed at other storage. The reference lasts only as long as the FakeDevice.
    SoundIoDevice& described() {
        device.name = const_cast<char*>("Fake Input");
        device.layouts = layouts.data();
        device.layout_count = static_cast<int>(layouts.size());
        device.formats = formats.data();
        device.format_count = static_cast<int>(formats.size());
        device.sample_rates = rates.data();
        device.sample_rate_count = static_cast<int>(rates.size());
        return device;
    }
};

FakeDevice withChannelCounts(const std::vector<int>& counts) {
    FakeDevice fake;
    // The order given is kept, because the first layout is the fallback in the layout choice.
    for (int count : counts) fake.layouts.push_back(layoutOf(count));
    return fake;
}

// A rate counts as supported when any range contains it, not only the first. The range 22050 to
// 44100 lacks 48000 but holds 44100. With 88200 to 96000 and then 8000 to 16000, neither preferred
// rate fits, so the first range's maximum, 96000, is chosen.
TEST(SampleRateChoice, PrefersFortyEightThenFortyFourOneThenTheFirstRangesTop) {
    struct Case {
        std::vector<SoundIoSampleRateRange> ranges;
        int expected;
    };
    const Case cases[] = {
        {{{8000, 192000}}, 48000},
        {{{44100, 44100}, {48000, 48000}}, 48000},
        {{{22050, 44100}}, 44100},
        {{{88200, 96000}, {8000, 16000}}, 96000},
        {{{32000, 32000}}, 32000},
    };
    for (const Case& c : cases) {
        FakeDevice fake = withChannelCounts({2});
        fake.rates = c.ranges;
        EXPECT_EQ(chooseSampleRate(fake.described()), c.expected) << "first range " << c.ranges[0].min;
    }
}

// The order in which a device lists its formats does not matter: S16LE comes first in the first
// case, yet Float32LE is taken. The other cases place Float32BE ahead of S32LE, S32LE ahead of
// S24LE, S16BE ahead of Float64LE, Float64BE ahead of U16LE and S8 ahead of U8.
TEST(SampleFormatChoice, TakesTheFirstSupportedInPreferenceOrder) {
    struct Case {
        std::vector<SoundIoFormat> offered;
        SoundIoFormat expected;
    };
    const Case cases[] = {
        {{SoundIoFormatS16LE, SoundIoFormatFloat32LE}, SoundIoFormatFloat32LE},
        {{SoundIoFormatS16LE, SoundIoFormatS32LE, SoundIoFormatS24LE}, SoundIoFormatS32LE},
        {{SoundIoFormatU8, SoundIoFormatS16BE, SoundIoFormatFloat64LE}, SoundIoFormatS16BE},
        {{SoundIoFormatU16LE, SoundIoFormatFloat64BE}, SoundIoFormatFloat64BE},
        {{SoundIoFormatU8, SoundIoFormatS8}, SoundIoFormatS8},
        {{SoundIoFormatFloat32BE, SoundIoFormatS32LE}, SoundIoFormatFloat32BE},
    };
    for (const Case& c : cases) {
        FakeDevice fake = withChannelCounts({2});
        fake.formats = c.offered;
        EXPECT_EQ(chooseSampleFormat(fake.described()), c.expected) << soundio_format_string(c.expected);
    }
}

// The limit includes 24 itself: of 24 and 25 the first is opened, and of 2, 8 and 32 it is 8. When
// each layout is wider than 24, the first is returned even though it exceeds the limit, so 32 and
// 26 give 32.
TEST(LayoutChoice, AllChannelsOpensTheWidestOfAtMostTwentyFour) {
    struct Case {
        std::vector<int> offered;
        int expected_channels;
    };
    const Case cases[] = {
        {{2, 8, 32}, 8},
        {{1, 2}, 2},
        {{32, 26}, 32},  // none qualifies: the first layout
        {{24, 25}, 24},
        {{6, 2, 6}, 6},
    };
    // The captured text holds the printout of every case in turn, so the check below looks for the
    // first case's block inside it.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        FakeDevice fake = withChannelCounts(c.offered);
        EXPECT_EQ(chooseCaptureLayout(fake.described(), true).channel_count, c.expected_channels)
            << "first offered " << c.offered[0];
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Device Fake Input has 3 layouts\nLayout #1 = 2 ch\nLayout #2 = 8 ch\nLayout #3 = 32 ch\n"),
              std::string::npos)
        << printed;
}

// The position of stereo in the list is irrelevant: 8, 2, 1 gives 2. Without stereo the first
// layout wins and not the widest, so 6, 8 gives 6.
TEST(LayoutChoice, WithoutAllChannelsStereoWhenOfferedElseTheFirstLayout) {
    struct Case {
        std::vector<int> offered;
        int expected_channels;
    };
    const Case cases[] = {{{8, 2, 1}, 2}, {{1}, 1}, {{6, 8}, 6}, {{2}, 2}};
    for (const Case& c : cases) {
        FakeDevice fake = withChannelCounts(c.offered);
        EXPECT_EQ(chooseCaptureLayout(fake.described(), false).channel_count, c.expected_channels)
            << "first offered " << c.offered[0];
    }
}

// Asking for all channels lifts the limit of two but adds none: a mono stream sends 1 either way,
// while 8 channels become 2 or stay 8.
TEST(SentChannels, AtMostTwoUnlessAllChannelsAndNeverMoreThanTheStreamHas) {
    struct Case {
        int stream_channels;
        bool all_channels;
        int expected;
    };
    const Case cases[] = {{1, false, 1}, {1, true, 1}, {2, false, 2}, {3, false, 2},
                          {8, false, 2}, {8, true, 8},  {24, true, 24}};
    for (const Case& c : cases) {
        EXPECT_EQ(sentChannelCount(c.stream_channels, c.all_channels), c.expected)
            << c.stream_channels << " channels, all " << c.all_channels;
    }
}

}  // namespace
