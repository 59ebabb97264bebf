// The string handling of Linkconfig's engines: path decoding, the request guards, the window's
// navigation policy, the home directory, and replacing several files together.
#include "core/atomic_file.h"
#include "core/http_head.h"
#include "core/navigation_policy.h"
#include "core/request_guard.h"
#include "core/request_path.h"
#include "core/settings_file.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using linkconfig::checkRequestHeaders;
using linkconfig::contentTypeFor;
using linkconfig::decodeRequestPath;
using linkconfig::GuardedHeaders;
using linkconfig::GuardVerdict;
using linkconfig::hostIsOurs;
using linkconfig::kLinkconfigApplicationId;
using linkconfig::kSandboxHelpAddress;
using linkconfig::navigationStaysInWindow;
using linkconfig::originIsOurs;
using linkconfig::parseContentLength;
using linkconfig::replaceFilesTogether;
using linkconfig::ServerAddress;
using linkconfig::startPageAddress;
using linkconfig::userHomeDirectory;

TEST(DecodeRequestPath, DecodesAndRemovesDotSegments) {
    // Escapes are decoded before dot segments are removed: "/a/%2E%2e%2Fb" becomes "/a/../b" and
    // then "/b", so an escaped climb is caught like a plain one. Climbing stops at the root, and
    // incomplete or non-hex escapes stay as text. After the "?" escapes are still decoded, but
    // dots and slashes are left alone: "x=/../y&z=%2F" becomes "x=/../y&z=/".
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c.html", "/a/b/c.html"},
        {"/a//b///c", "/a/b/c"},
        {"/a/./b/../c", "/a/c"},
        {"/a/b/..", "/a/"},
        {"/../../x", "/x"},
        {"/%2e%2E/%2fx", "/x"},
        {"/a/%2E%2e%2Fb", "/b"},
        {"/a%20b/%41", "/a b/A"},
        {"/50%/%zz/%4", "/50%/%zz/%4"},
        {"/a/../b?x=/../y&z=%2F", "/b?x=/../y&z=/"},
        {"/a/..?q", "/?q"},
        {"/%2e%2e%2f%2e%2e%2fetc%2fpasswd", "/etc/passwd"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decodeRequestPath(in), out) << in;
}

TEST(RequestGuard, HostsAndOrigins) {
    // A network address rather than loopback, so that the tables show the server's own address
    // being accepted beside the loopback names.
    const ServerAddress server{"192.168.7.20", 9091};
    // The port may be left out and letter case does not count, as "LOCALHOST" shows, but a port
    // that is given must be the server's: 9092 and "x" both fail. The whole name has to match, so
    // "localhost.evil.example" gains nothing from its beginning.
    const std::pair<const char*, bool> hosts[] = {
        {"127.0.0.1:9091", true},   {"localhost:9091", true}, {"LOCALHOST", true},     {"[::1]:9091", true},
        {"192.168.7.20:9091", true}, {"127.0.0.1:9092", false}, {"evil.example:9091", false},
        {"localhost.evil.example", false}, {"127.0.0.1:x", false}, {"", false},        {"192.168.7.21:9091", false},
    };
    for (const auto& [host, ours] : hosts) EXPECT_EQ(hostIsOurs(host, server), ours) << host;
    const std::pair<const char*, bool> origins[] = {
        {"http://127.0.0.1:9091", true},  {"http://localhost:9091", true}, {"http://192.168.7.20:9091", true},
        {"https://127.0.0.1:9091", false}, {"http://127.0.0.1", false},     {"null", false},
        {"http://evil.example:9091", false},
    };
    for (const auto& [origin, ours] : origins) EXPECT_EQ(originIsOurs(origin, server), ours) << origin;
}

TEST(RequestGuard, HeadersDecideRefusalAndCrossSite) {
    const ServerAddress server{"127.0.0.1", 9091};
    using H = GuardedHeaders;
    const std::vector<std::string> own = {"127.0.0.1:9091"};
    // `refusal` is the HTTP status to answer with, or 0 to go on. A second Host is refused with
    // 400 even when it repeats the first, while a single foreign one gets 403. Among the requests
    // that go on, one foreign Origin beside our own is enough for cross-site, and "same-site"
    // counts as cross-site too, since a site takes in other ports of the same host. The last row
    // fixes the precedence: an own Origin outweighs a cross-site fetch header.
    const struct {
        const char* name;
        GuardedHeaders headers;
        int refusal;
        bool crossSite;
    } cases[] = {
        {"curl", H{.host = own}, 0, false},
        {"the page's own post", H{.host = own, .origin = {"http://127.0.0.1:9091"}, .fetchSite = {"same-origin"}}, 0, false},
        {"typed address", H{.host = own, .fetchSite = {"none"}}, 0, false},
        {"own referer", H{.host = own, .referer = {"http://localhost:9091/index.html"}}, 0, false},
        {"no host", H{}, 400, false},
        {"two hosts", H{.host = {"127.0.0.1:9091", "127.0.0.1:9091"}}, 400, false},
        {"rebinding", H{.host = {"evil.example:9091"}}, 403, false},
        {"two lengths", H{.host = own, .contentLength = 2}, 400, false},
        {"length and chunks", H{.host = own, .contentLength = 1, .transferEncoding = 1}, 400, false},
        {"nameless header", H{.host = own, .unnamed = 1}, 400, false},
        {"foreign origin", H{.host = own, .origin = {"https://evil.example"}}, 0, true},
        {"null origin", H{.host = own, .origin = {"null"}}, 0, true},
        {"own and foreign origin", H{.host = own, .origin = {"http://127.0.0.1:9091", "https://evil.example"}}, 0, true},
        {"cross-site fetch", H{.host = own, .fetchSite = {"cross-site"}}, 0, true},
        {"same-site fetch", H{.host = own, .fetchSite = {"same-site"}}, 0, true},
        {"foreign referer", H{.host = own, .referer = {"https://evil.example/a?b"}}, 0, true},
        {"referer of another port", H{.host = own, .referer = {"http://127.0.0.1:8080/"}}, 0, true},
        {"own origin, foreign fetch", H{.host = own, .origin = {"http://127.0.0.1:9091"}, .fetchSite = {"cross-site"}}, 0, false},
    };
    for (const auto& c : cases) {
        const GuardVerdict verdict = checkRequestHeaders(c.headers, server);
        EXPECT_EQ(verdict.refusal, c.refusal) << c.name;
        // A refused request is answered without regard to `crossSite`, so the false in those rows
        // is a filler and is not compared.
        if (verdict.refusal == 0) {
            EXPECT_EQ(verdict.crossSite, c.crossSite) << c.name;
        }
    }
}

TEST(HttpHead, ContentLengthsAndContentTypes) {
    EXPECT_EQ(parseContentLength("0"), 0);
    EXPECT_EQ(parseContentLength("1000000"), 1'000'000);
    // Digits only: a sign, a trailing space, a hex prefix or a number too large for 64 bits gives
    // no value at all, not a partly read or clamped one.
    for (const char* bad : {"", "-1", "+5", "5 ", "0x10", "99999999999999999999999"})
        EXPECT_EQ(parseContentLength(bad), std::nullopt) << bad;
    EXPECT_STREQ(contentTypeFor("/root/a.png").mimeType, "image/png");
    EXPECT_TRUE(contentTypeFor("/root/a.png").cacheable);
    // Only the final ending counts, so ".png" in the middle is ignored. The next two, a name
    // without an ending and an ending behind 300 letters, get text/html as the fallback.
    EXPECT_STREQ(contentTypeFor("/root/a.png.html").mimeType, "text/html");
    EXPECT_STREQ(contentTypeFor("/root/x.js/readme").mimeType, "text/html") << "the last component's ending only";
    EXPECT_STREQ(contentTypeFor("/" + std::string(300, 'a') + ".css").mimeType, "text/html");
}

TEST(NavigationPolicy, OwnPagesStayInTheWindow) {
    EXPECT_EQ(startPageAddress(false, 9091), "http://127.0.0.1:9091/index.html");
    EXPECT_EQ(startPageAddress(true, 9091), "http://127.0.0.1:9091/sandboxed.html");
    // The port with the slash after it decides, not the host: "otherhost:9091/" stays inside,
    // while the right host without the slash does not. The last address holds ":9091/" as well,
    // but only behind 2000 other characters, and is turned away.
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1:9091/index.html", true},
        {"http://otherhost:9091/page.html", true},
        {kSandboxHelpAddress, true},
        {"https://example.org/", false},
        {"http://127.0.0.1:9092/index.html", false},
        {"http://127.0.0.1:9091", false},
        {std::string(2000, 'a') + ":9091/", false},
    };
    for (const auto& [address, inside] : cases) EXPECT_EQ(navigationStaysInWindow(address, 9091), inside) << address;
}

TEST(UserHomeDirectory, ASandboxContainerHomeIsReplacedByTheAccountHome) {
    const char* saved = std::getenv("HOME");
    // A copy, because the pointer from getenv may go stale once setenv changes the variable.
    const std::string original = saved ? saved : "";
    // The expected fallback comes from the account database, which changes to HOME do not touch.
    // The assertion below leaves the test before HOME is changed, so a failure there needs no
    // restoring.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    char home[2000];

    ::setenv("HOME", "/srv/people/ana", 1);
    userHomeDirectory(home, sizeof home);
    EXPECT_STREQ(home, "/srv/people/ana");

    ::setenv("HOME", (std::string("/Users/ana/Library/Containers/") + kLinkconfigApplicationId + "/Data").c_str(), 1);
    // A HOME inside the container folder of this application id is not taken at its word; the
    // account's directory replaces it.
    userHomeDirectory(home, sizeof home);
    EXPECT_STREQ(home, account->pw_dir);

    ::unsetenv("HOME");
    userHomeDirectory(home, sizeof home);
    EXPECT_STREQ(home, account->pw_dir);
    // HOME belongs to the whole process, so later tests would see the change. If it was unset at
    // the start, the unsetenv above has already restored that.
    if (saved) ::setenv("HOME", original.c_str(), 1);
}

namespace {

// A file that cannot be opened reads as "", so comparing with a text that is not empty also proves
// that the file exists.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Sorted because directory_iterator promises no order. Every entry is listed, so a temporary file
// left behind makes the comparison fail.
std::vector<std::string> entriesOf(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ReplaceFilesTogether, AllOrNoneAndNothingLeftBehind) {
    // The process id keeps test runs side by side apart; remove_all clears what an earlier run
    // with the same id may have left.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("replace-together-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    // A folder with something in it cannot be replaced by a file, which forces the failure. The
    // paths before it cover both kinds of undoing: "a" has an old text to restore, "b" did not
    // exist and must vanish.
    std::filesystem::create_directories(directory / "c" / "inside");  // a folder where the last file belongs
    std::ofstream(directory / "a") << "old a";
    const std::string paths[] = {directory / "a", directory / "b", directory / "c"};

    const auto failure = replaceFilesTogether(paths, "new");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->path, paths[2]);
    EXPECT_NE(failure->error, 0);
    EXPECT_EQ(fileText(directory / "a"), "old a") << "a file already replaced gets its text back";
    EXPECT_EQ(entriesOf(directory), (std::vector<std::string>{"a", "c"})) << "a file that was not there is gone again";

    // With the obstacle gone the same call must succeed, replacing "a" and creating "b" and "c".
    std::filesystem::remove_all(directory / "c");
    EXPECT_FALSE(replaceFilesTogether(paths, "new").has_value());
    for (const std::string& path : paths) EXPECT_EQ(fileText(path), "new") << path;
    EXPECT_EQ(entriesOf(directory), (std::vector<std::string>{"a", "b", "c"}));
    std::filesystem::remove_all(directory);
}
