// Replacing a file so that readers see the old text or the new one, never a part of either.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace linkconfig {

struct FileFailure {
    std::string path;  // the file that could not be replaced
    int error;         // errno of the step that failed
};

// Replaces every file of `paths` with `text`, or none of them: writes the text whole to a temporary
// file beside each and flushes it to disk, keeps a link to each file's previous text, then renames
// the temporaries over the files in order. When a rename fails, the files already replaced get their
// previous text back (a file that did not exist is removed again). Readers of any one file see its
// old text or the new one, never a part of either.
std::optional<FileFailure> replaceFilesTogether(std::span<const std::string> paths, std::string_view text);

// Removes the temporary files of `path` that a replace killed midway left behind: those of this
// process (the caller makes sure no replace of its own runs meanwhile) and of processes that are
// gone. Those of another running process are its replace in progress and stay.
void removeStaleTemporaryFiles(const std::string& path);

}  // namespace linkconfig
