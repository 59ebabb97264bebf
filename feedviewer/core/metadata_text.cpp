/*
 * Cuts a metadata text to the line size and ends it with a newline.
 */
#include "core/metadata_text.h"

#include "core/fixed_text.h"

namespace feedviewer {

std::string metadataViewerLine(std::string_view text) {
    std::string line = cutToField(text, kMetadataLineSize - 1);
    line.push_back('\n');
    return line;
}

}  // namespace feedviewer
