// What `rvxprobe recv` reports, for tests that run it as a real receiver.
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace rvx::test {

// The receiver's closing JSON line, once it ended with status 0 within the time-out; null when
// it printed none.
inline nlohmann::json receiverResult(ChildProcess& receiver, int timeout_ms) {
    EXPECT_EQ(receiver.wait(timeout_ms), 0) << receiver.output();
    const std::string& out = receiver.output();
    const auto start = out.rfind("{\"source\"");
    if (start == std::string::npos) return nlohmann::json();
    return nlohmann::json::parse(out.substr(start, out.find('\n', start) - start), nullptr, false);
}

}  // namespace rvx::test
