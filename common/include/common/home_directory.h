// The user's home directory, where the suite keeps its per-user files (~/.rvx).
#pragma once

#include <string>

namespace common {

// $HOME when it is set and not empty, else the home of the account in the password database, else
// empty (the caller then has no home to read from or write to).
std::string homeDirectory();

// The home of the account in the password database, whatever $HOME says; empty when it has none.
std::string accountHomeDirectory();

}  // namespace common
