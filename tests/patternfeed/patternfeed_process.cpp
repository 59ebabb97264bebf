/*
 * Gives a test its own home folder, starts the sender in it and runs the probe against it. The
 * same home has to go to startPatternfeed and then to receive, because both processes take their
 * environment from it.
 */
#include "patternfeed_process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace patternfeed_test {

IsolatedRvxHome::IsolatedRvxHome() {
    std::filesystem::create_directories(dir_.file("home/.rvx"));
    std::filesystem::create_directories(dir_.file("runtime"));
    // The XDG rules require a runtime folder that only its owner can use.
    std::filesystem::permissions(dir_.file("runtime"), std::filesystem::perms::owner_all);
    // The machine name is the first part of kSourceName, so the two must change together.
    std::ofstream(dir_.file("home/.rvx/rvx-config.v1.json")) << R"({"rvx": {"machinename": "TESTHOST"}})";
    // Nothing creates the no-bus socket, which keeps the programs off the desktop's session bus.
    environment_ = {"HOME=" + dir_.file("home"), "XDG_RUNTIME_DIR=" + dir_.file("runtime"), "RVX_DISCOVERY=local",
                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.file("no-bus")};
}

std::unique_ptr<rvx::test::ChildProcess> startPatternfeed(const IsolatedRvxHome& home,
                                                          const std::vector<std::string>& arguments,
                                                          const std::vector<std::string>& extra_environment,
                                                          const std::string& program) {
    std::vector<std::string> argv = {program.empty() ? rvx::test::buildPath("bin/patternfeed") : program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = home.environment();
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    return std::make_unique<rvx::test::ChildProcess>(argv, environment);
}

std::optional<nlohmann::json> receive(const IsolatedRvxHome& home, const std::vector<std::string>& extra_arguments,
                                      double seconds, const std::string& source) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::vector<std::string> argv = {rvx::test::buildPath("bin/rvxprobe"), "recv", source, "--seconds",
                                         std::to_string(seconds)};
        argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
        rvx::test::ChildProcess probe(argv, home.environment());
        // For 3 seconds of reception the limit is 63,000 ms. A probe that overruns it ends the
        // search at once; only one that finished without video is tried again.
        if (!probe.wait(static_cast<int>(seconds * 1000) + 60'000)) return std::nullopt;
        std::istringstream lines(probe.output());
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("{")) continue;
            // With exceptions off, a broken line gives a discarded value and is skipped.
            auto reception = nlohmann::json::parse(line, nullptr, false);
            if (!reception.is_discarded() && reception["video_frames"].get<int>() > 0) return reception;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return std::nullopt;
}

}  // namespace patternfeed_test
