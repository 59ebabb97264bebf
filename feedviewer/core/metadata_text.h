// The lines of the metadata viewer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace feedviewer {

// Each item is built in a line of this many bytes: text, newline and terminator.
inline constexpr std::size_t kMetadataLineSize = 4104;

// The text followed by a newline; a longer text is cut to 4,102 characters first.
std::string metadataViewerLine(std::string_view text);

}  // namespace feedviewer
