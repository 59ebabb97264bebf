#include "core/fixed_text.h"

std::string cutToField(std::string_view text, std::size_t field_size) {
    if (field_size == 0) return {};
    const std::size_t limit = field_size - 1;
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    // Back up over continuation bytes so a cut never leaves half a character behind.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}
