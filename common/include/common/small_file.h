// Reading a whole file that is expected to be small (settings, forms, profiles), at a cost bounded
// by the caller's limit whatever the file turns out to be.
#pragma once

#include <cstddef>
#include <string>

namespace common {

struct SmallFile {
    enum class Outcome {
        Read,        // `text` holds the whole file
        Unreadable,  // missing, not a regular file, or a read failed
        TooLarge,    // longer than the limit; `text` is empty
    };
    Outcome outcome = Outcome::Unreadable;
    std::string text;

    bool read() const { return outcome == Outcome::Read; }
};

// The whole regular file at `path` when it holds at most `max_bytes` bytes. A longer file is
// refused rather than cut, so that a reader never parses half a document. Reads at most one byte
// past the limit, so a file that grows meanwhile, or reports no size (/proc), costs no more.
SmallFile readSmallFile(const std::string& path, std::size_t max_bytes);

}  // namespace common
