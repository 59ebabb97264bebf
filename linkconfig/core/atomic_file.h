// Replacing a file so that readers see the old text or the new one, never a part of either.
#pragma once

#include <string>
#include <string_view>

// Writes `text` whole to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. false (and `path` untouched) when any step fails.
bool replaceFileAtomically(const std::string& path, std::string_view text);

// Removes the temporary files of `path` that a replace killed midway left behind: those of this
// process (the caller makes sure no replace of its own runs meanwhile) and of processes that are
// gone. Those of another running process are its replace in progress and stay.
void removeStaleTemporaryFiles(const std::string& path);

// Up to `limit` bytes of the file, or false when it cannot be opened.
bool readFilePrefix(const std::string& path, std::size_t limit, std::string& text);
