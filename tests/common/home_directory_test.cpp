// The home directory: $HOME where it names one, the account's home where it is unset or empty.
#include "common/home_directory.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

TEST(HomeDirectory, HomeVariableElseTheAccountHome) {
    const char* saved = std::getenv("HOME");
    const std::optional<std::string> original = saved ? std::optional<std::string>(saved) : std::nullopt;
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string account_home = account->pw_dir;

    ::setenv("HOME", "/srv/people/ana", 1);
    EXPECT_EQ(common::homeDirectory(), "/srv/people/ana");
    ::setenv("HOME", "", 1);
    EXPECT_EQ(common::homeDirectory(), account_home);
    ::unsetenv("HOME");
    EXPECT_EQ(common::homeDirectory(), account_home);

    if (original) ::setenv("HOME", original->c_str(), 1);
}

}  // namespace
