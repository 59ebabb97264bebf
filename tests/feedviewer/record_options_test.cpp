// The command line's recording options: what is accepted and what is turned down with a reason.
#include "core/recording/record_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace feedviewer;

// Runs a table of command lines through parseRecordOptions() and compares the error text of each,
// and for accepted ones the path and the length too, with an empty error as the sign of
// acceptance.
struct OptionsCase {
    std::vector<std::string> arguments;
    std::string path;
    double seconds;
    std::string error;  // empty: accepted
};

TEST(RecordOptions, AcceptedAndTurnedDown) {
    // The two options may come in either order, and the file ending is matched without regard to
    // case. A length of 0.0 in an accepted row means none was given. "inf" is turned down although
    // number parsers commonly take it.
    const std::vector<OptionsCase> cases = {
        {{"rvx://name=A%20(B)"}, "", 0.0, ""},
        {{"--record", "/srv/take.mp4", "rvx://name=A"}, "/srv/take.mp4", 0.0, ""},
        {{"--record", "take.MOV", "--record-seconds", "2.5"}, "take.MOV", 2.5, ""},
        {{"--record-seconds", "10", "--record", "take.mkv"}, "take.mkv", 10.0, ""},
        {{"--record"}, "", 0.0, "feedviewer: --record needs a value"},
        {{"--record", "take.avi"}, "take.avi", 0.0,
         "feedviewer: --record needs a file ending in .mp4, .mov or .mkv, not \"take.avi\""},
        {{"--record-seconds", "5"}, "", 5.0, "feedviewer: --record-seconds goes with --record FILE"},
        {{"--record", "t.mp4", "--record-seconds", "0"}, "t.mp4", 0.0,
         "feedviewer: --record-seconds needs a length in seconds above 0, not \"0\""},
        {{"--record", "t.mp4", "--record-seconds", "ten"}, "t.mp4", 0.0,
         "feedviewer: --record-seconds needs a length in seconds above 0, not \"ten\""},
        {{"--record", "t.mp4", "--record-seconds", "inf"}, "t.mp4", 0.0,
         "feedviewer: --record-seconds needs a length in seconds above 0, not \"inf\""},
    };
    for (const OptionsCase& c : cases) {
        const RecordOptions options = parseRecordOptions(c.arguments);
        std::string joined;
        for (const std::string& a : c.arguments) joined += a + " ";
        EXPECT_EQ(options.error, c.error) << joined;
        // Path and length are compared for accepted rows alone, so what a refused row lists there
        // is not checked.
        if (c.error.empty()) {
            EXPECT_EQ(options.path, c.path) << joined;
            EXPECT_EQ(options.seconds, c.seconds) << joined;
        }
    }
}

}  // namespace
