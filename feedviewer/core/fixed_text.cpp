/*
 * Trims text to fit a fixed-size field.
 */
#include "core/fixed_text.h"

#include "common/utf8_text.h"

namespace feedviewer {

std::string cutToField(std::string_view text, std::size_t field_size) {
    // For size 0, field_size - 1 would wrap to the largest size_t.
    if (field_size == 0) return {};
    return std::string(common::utf8Prefix(text, field_size - 1));
}

}  // namespace feedviewer
