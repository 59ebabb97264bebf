// Termination signals: SIGTERM and SIGINT sent to a real program run its quit on the main loop,
// which then returns normally; the watch's descriptors are close-on-exec.
#include "child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using rvx::test::ChildProcess;

TEST(TerminationSignals, EachSignalEndsTheLoopThroughTheProgramsQuit) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        ChildProcess probe({rvx::test::buildPath("tests/termination_probe")}, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(probe.started());
        ASSERT_TRUE(probe.waitForLine("ready", 20000)) << probe.output();
        EXPECT_NE(probe.output().find("descriptors opened 2, close-on-exec 2\n"), std::string::npos)
            << probe.output();
        probe.signal(signal_number);
        // Ended by its own loop (status 0), not by the signal (128 + number).
        EXPECT_EQ(probe.wait(20000), 0) << "signal " << signal_number << ": " << probe.output();
        const std::string& output = probe.output();
        const auto quit = output.find("quit requested\n");
        ASSERT_NE(quit, std::string::npos) << output;
        EXPECT_NE(output.find("loop ended\n", quit), std::string::npos) << output;
    }
}

}  // namespace
