// The real Patternfeed program and a real receiver (rvxprobe recv) in processes of their own, each
// test with its own HOME and runtime folder so that parallel tests never see each other's sources.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_support.h"

namespace patternfeed_test {

inline constexpr const char* kSourceName = "TESTHOST (Patternfeed)";

class IsolatedRvxHome {
public:
    IsolatedRvxHome();
    // HOME, runtime folder and same-host discovery, as "NAME=VALUE" entries.
    const std::vector<std::string>& environment() const { return environment_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
    std::vector<std::string> environment_;
};

// Starts build/bin/patternfeed with the arguments; `program` is the path it is started by (a link
// to it, whose name gives the source's name suffix), when not empty.
std::unique_ptr<rvx::test::ChildProcess> startPatternfeed(const IsolatedRvxHome& home,
                                                          const std::vector<std::string>& arguments,
                                                          const std::vector<std::string>& extra_environment = {},
                                                          const std::string& program = {});

// Receives the source for `seconds` with rvxprobe recv and gives its JSON line (nothing when it
// printed none). Tries again while nothing arrived, for a program that is still starting.
std::optional<nlohmann::json> receive(const IsolatedRvxHome& home, const std::vector<std::string>& extra_arguments,
                                      double seconds = 3, const std::string& source = kSourceName);

}  // namespace patternfeed_test
