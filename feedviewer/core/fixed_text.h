// Copies into the fixed-size text fields of the monitor's records: cut to the field width less
// one byte (room for the terminator of the field it stands for), never inside a UTF-8 character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace feedviewer {

std::string cutToField(std::string_view text, std::size_t field_size);

}  // namespace feedviewer
