/*
 * Fetches from a small local server that is given its status and body, first through httpFetch
 * alone and then through the whole version check. The check tests build a profile from a program
 * and the server's address, pass the program's own version as text, and hand in a notifier that
 * records. They then look at the return value, the recorded notifications, the printed text or the
 * number of requests. Standard output or error is captured around a call before its text is
 * compared or to keep it out of the test log.
 */
#include "common/http_fetch.h"
#include "common/program_identity.h"
#include "common/version_check.h"

#include "tiny_http_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::TinyHttpServer;

// Keeps each title and text in the order posted, so a test can check how many notifications came
// as well as their wording.
struct RecordingNotifier final : common::UpdateNotifier {
    std::vector<std::pair<std::string, std::string>> posted;
    void postNotification(const std::string& title, const std::string& text) override {
        posted.emplace_back(title, text);
    }
};

TEST(HttpFetch, ReturnsTheWholeBody) {
    // 1,048,576 bytes. The different last byte marks the end, so a body that lost its tail or was
    // joined in the wrong order does not compare equal.
    std::string big(1 << 20, 'x');
    big.back() = 'y';
    TinyHttpServer server(200, big);
    const auto result = common::httpFetch(server.url());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.http_status, 200);
    EXPECT_EQ(result.body, big);
}

TEST(HttpFetch, ReportsAServerError) {
    // The error comes with a body, so ok has to follow the status and not the arrival of data.
    TinyHttpServer server(500, "2.0");
    testing::internal::CaptureStderr();
    const auto result = common::httpFetch(server.url());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok);
    EXPECT_NE(printed.find("curl_easy_perform() failed: "), std::string::npos) << printed;
}

TEST(HttpFetch, RefusesAddressesThatAreNotWebAddresses) {
    testing::internal::CaptureStderr();
    const auto result = common::httpFetch("file:///etc/hostname");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok);
    // The address names a local file; none of its content may reach the caller, whether or not the
    // file exists.
    EXPECT_TRUE(result.body.empty());
}

TEST(HttpFetch, GivesUpOnAServerThatNeverAnswers) {
    TinyHttpServer server(200, "", TinyHttpServer::Mode::NeverAnswer);
    testing::internal::CaptureStderr();
    const auto result = common::httpFetch(server.url(), 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.ok);
    // One request arrived, so the failure came from waiting for the answer, not from connecting,
    // and the fetch did not try again.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_NE(printed.find("Timeout"), std::string::npos) << printed;
}

struct VersionCase {
    const char* name;
    common::Program program;
    std::string version_text;
    std::string own_version;
    bool posts;
};

// Only spaces follow the number, so the length is the only thing that changes between the rows
// using it: cut to 255 bytes it posts for Feedviewer, at 256 it does not.
const std::string kLongNewer = "9.5" + std::string(253, ' ');  // 256 bytes

const VersionCase kVersionCases[] = {
    {"SameVersion", common::Program::Patternfeed, "1.0", "1.0", false},
    {"HigherVersion", common::Program::Patternfeed, "1.5\n", "1.0", true},
    {"HigherVersionMonitor", common::Program::Feedviewer, "1.5", "1.0", true},
    {"LowerVersion", common::Program::Screenfeed, "0.9", "1.0", false},
    {"NotANumber", common::Program::Feedviewer, "latest", "1.0", false},
    {"NotANumberNan", common::Program::Feedviewer, "nan", "1.0", false},
    {"NoOwnVersion", common::Program::Patternfeed, "2.0", "", false},
    // A text of 256 bytes or more is ignored by the monitor, read by the senders.
    {"LongTextMonitor", common::Program::Feedviewer, kLongNewer, "1.0", false},
    {"ShortTextMonitor", common::Program::Feedviewer, kLongNewer.substr(0, 255), "1.0", true},
    {"LongTextPatternfeed", common::Program::Patternfeed, kLongNewer, "1.0", true},
    {"LongTextScreenfeed", common::Program::Screenfeed, kLongNewer, "1.0", true},
};

TEST(VersionCheck, PostsOnlyForANewerVersion) {
    for (const auto& c : kVersionCases) {
        SCOPED_TRACE(c.name);
        TinyHttpServer server(200, c.version_text);
        RecordingNotifier notifier;
        testing::internal::CaptureStdout();
        const bool posted = common::runVersionCheck(
            common::versionCheckProfile(c.program, server.url()), c.own_version, notifier);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(posted, c.posts);
        // An assertion that ends the test, because posted[0] is read below and must exist.
        ASSERT_EQ(notifier.posted.size(), c.posts ? 1u : 0u);
        if (c.posts) {
            EXPECT_EQ(notifier.posted[0].first, "Software Update Available!");
            EXPECT_EQ(notifier.posted[0].second,
                      common::programIdentity(c.program).update_notification_text);
        }
    }
}

TEST(VersionCheckAddress, AnEmptyAddressMakesNoRequest) {
    TinyHttpServer server(200, "9.0");
    RecordingNotifier notifier;
    EXPECT_FALSE(common::runVersionCheck(common::versionCheckProfile(common::Program::Feedviewer, ""),
                                         "1.0", notifier));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(notifier.posted.empty());
}

TEST(VersionCheckAddress, PrintsTheLatestVersion) {
    TinyHttpServer server(200, "1.25");
    RecordingNotifier notifier;
    testing::internal::CaptureStdout();
    common::runVersionCheck(common::versionCheckProfile(common::Program::Patternfeed, server.url()), "1.0",
                            notifier);
    // The six decimals show that the line is printed from the parsed number, not from the server's
    // text "1.25".
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Latest Version is 1.250000\n");
}

TEST(VersionCheckAddress, AServerErrorPostsNothingAndScreenfeedSaysSo) {
    // The body would count as newer than 1.0 if it were read, so the missing notification is due
    // to the status.
    TinyHttpServer server(404, "9.0");
    RecordingNotifier notifier;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(common::runVersionCheck(
        common::versionCheckProfile(common::Program::Screenfeed, server.url()), "1.0", notifier));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Latest Version data not available\n");
    EXPECT_TRUE(notifier.posted.empty());
}

}  // namespace
