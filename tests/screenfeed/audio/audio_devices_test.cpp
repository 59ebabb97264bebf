// The device tables on libsoundio's dummy backend, and the names that count as a loopback input.
#include "core/audio/audio_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "output_tap.h"

namespace {

using screenfeed::AudioDevices;
using screenfeed::isLoopbackDeviceName;
using screenfeed::test::printedWhile;

class AudioDevicesTest : public testing::Test {
protected:
    void SetUp() override { setenv("RVX_AUDIO_BACKEND", "dummy", 1); }
    void TearDown() override { unsetenv("RVX_AUDIO_BACKEND"); }
};

TEST_F(AudioDevicesTest, ListsInputsAndOutputsOnceAndPrintsTheInputs) {
    AudioDevices devices;
    // The tap is closed again when list() returns, so the checks below print to the real stdout.
    const std::string printed = printedWhile(STDOUT_FILENO, [&] { devices.list(); });
    ASSERT_EQ(devices.inputs.count, 1);
    EXPECT_STREQ(devices.inputs.rows[0].name, "Dummy Input Device");
    EXPECT_STREQ(devices.inputs.rows[0].id, "dummy-in");
    EXPECT_EQ(devices.inputs.rows[0].raw, 0);
    ASSERT_EQ(devices.outputs.count, 1);
    EXPECT_STREQ(devices.outputs.rows[0].id, "dummy-out");
    EXPECT_NE(printed.find("Dummy Input Device : dummy-in raw=0\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("SIO Device Count = 1\n"), std::string::npos) << printed;
    // The only input is "Dummy Input Device", which matches neither loopback pattern.
    EXPECT_FALSE(devices.loopbackPresent());

    // A second call on the same object prints nothing and appends no rows: the count stays 1
    // instead of becoming 2.
    EXPECT_EQ(printedWhile(STDOUT_FILENO, [&] { devices.list(); }), "");
    EXPECT_EQ(devices.inputs.count, 1);
}

TEST_F(AudioDevicesTest, ABackendThatDoesNotConnectLeavesTheTablesEmpty) {
    // Replaces the value from SetUp, and has to come before list(), which is where the connection
    // is made.
    setenv("RVX_AUDIO_BACKEND", "loudspeaker", 1);
    AudioDevices devices;
    const std::string complaint = printedWhile(STDERR_FILENO, [&] { devices.list(); });
    EXPECT_EQ(devices.inputs.count, 0);
    EXPECT_EQ(devices.outputs.count, 0);
    EXPECT_NE(complaint.find("error connecting: RVX_AUDIO_BACKEND=\"loudspeaker\" names no audio backend"),
              std::string::npos)
        << complaint;
}

// The rows are filled by hand, and count says how many of them are in use. An id has to match in
// full apart from case: the second row is found as 1 in mixed capitals, while the first row's id
// without its ".analog-stereo" ending gives -1. An empty id also gives -1, so it selects no row.
TEST(AudioDeviceTable, FindsARowByIdIgnoringCase) {
    screenfeed::AudioDeviceTable table;
    table.count = 2;
    std::snprintf(table.rows[0].id, sizeof table.rows[0].id, "alsa_input.usb-Mixer-00.analog-stereo");
    std::snprintf(table.rows[1].id, sizeof table.rows[1].id, "alsa_output.pci.analog-stereo.monitor");
    EXPECT_EQ(table.indexOfId("ALSA_OUTPUT.pci.analog-stereo.MONITOR"), 1);
    EXPECT_EQ(table.indexOfId("alsa_input.usb-Mixer-00.analog-stereo"), 0);
    EXPECT_EQ(table.indexOfId("alsa_input.usb-Mixer-00"), -1);
    EXPECT_EQ(table.indexOfId(""), -1);
}

// "BlackHole" counts in any case and at any place in the name. The word "monitor" alone is not
// enough: "Monitor of Built-in Audio Analog Stereo" is a loopback, but "USB Monitor Speakers" and
// "Monitor" are ordinary names.
TEST(LoopbackDevice, BlackHoleAnywhereOrAPulseAudioMonitorSource) {
    struct Case {
        const char* name;
        bool loopback;
    };
    const Case cases[] = {
        {"BlackHole 2ch", true},
        {"Virtual blackhole 16ch", true},
        {"Monitor of Built-in Audio Analog Stereo", true},
        {"monitor of HDMI output", true},
        {"Built-in Audio Analog Stereo", false},
        {"USB Monitor Speakers", false},
        {"Monitor", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLoopbackDeviceName(c.name), c.loopback) << c.name;
}

}  // namespace
