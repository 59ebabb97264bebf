/*
 * Finds the home directory: a non-empty HOME wins, then the account entry of the real user id, and
 * an empty string means neither was found.
 */
#include "common/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace common {

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    return accountHomeDirectory();
}

std::string accountHomeDirectory() {
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) return account->pw_dir;
    return {};
}

}  // namespace common
