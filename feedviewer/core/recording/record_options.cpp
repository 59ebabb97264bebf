/*
 * Walks the arguments once, keeps the values of two options and passes over everything else;
 * whether they fit together is judged after the walk, so they may come in either order.
 */
#include "core/recording/record_options.h"

#include <charconv>
#include <cmath>

#include "core/recording/recording_format.h"

namespace feedviewer {

RecordOptions parseRecordOptions(const std::vector<std::string>& arguments) {
    RecordOptions options;
    bool secondsGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument != "--record" && argument != "--record-seconds") continue;
        if (i + 1 >= arguments.size()) {
            options.error = "feedviewer: " + argument + " needs a value";
            return options;
        }
        // Taken as it stands, even if it looks like an option: in `--record --record-seconds` the
        // second word becomes the path.
        const std::string& value = arguments[++i];
        if (argument == "--record") {
            options.path = value;
            continue;
        }
        double seconds = 0.0;
        const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // from_chars stops at the first character it cannot use, so "10s" would pass as 10 without
        // the test on end. It also reads "inf", hence isfinite.
        if (failure != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) || seconds <= 0.0) {
            options.error = "feedviewer: --record-seconds needs a length in seconds above 0, not \"" + value + "\"";
            return options;
        }
        options.seconds = seconds;
        secondsGiven = true;
    }
    if (secondsGiven && options.path.empty())
        options.error = "feedviewer: --record-seconds goes with --record FILE";
    else if (!options.path.empty() && recordingFormatFor(options.path) == nullptr)
        options.error = "feedviewer: --record needs a file ending in " + recordingExtensionList() + ", not \"" + options.path + "\"";
    return options;
}

}  // namespace feedviewer
