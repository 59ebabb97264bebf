// The string handling of Linkconfig's engines: path decoding, the request guards, the window's
// navigation policy and the home directory.
#include "core/navigation_policy.h"
#include "core/request_guard.h"
#include "core/request_path.h"
#include "core/settings_file.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

TEST(DecodeRequestPath, DecodesAndRemovesDotSegments) {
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
    const ServerAddress server{"192.168.7.20", 9091};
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

TEST(NavigationPolicy, OwnPagesStayInTheWindow) {
    EXPECT_EQ(startPageAddress(false, 9091), "http://127.0.0.1:9091/index.html");
    EXPECT_EQ(startPageAddress(true, 9091), "http://127.0.0.1:9091/sandboxed.html");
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
    const std::string original = saved ? saved : "";
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    char home[2000];

    ::setenv("HOME", "/srv/people/ana", 1);
    userHomeDirectory(home, sizeof home);
    EXPECT_STREQ(home, "/srv/people/ana");

    ::setenv("HOME", (std::string("/Users/ana/Library/Containers/") + kLinkconfigApplicationId + "/Data").c_str(), 1);
    userHomeDirectory(home, sizeof home);
    EXPECT_STREQ(home, account->pw_dir);

    ::unsetenv("HOME");
    userHomeDirectory(home, sizeof home);
    EXPECT_STREQ(home, account->pw_dir);
    if (saved) ::setenv("HOME", original.c_str(), 1);
}
