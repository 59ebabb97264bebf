// Reading attributes of one element in a metadata text, without a full XML parser: enough for
// the SDK's own elements (tally, capabilities), whose shape the SDK itself defines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rvx {

// The start tag "<name ...>" of the first element called `name`, or empty.
std::string_view findStartTag(std::string_view text, std::string_view name);

// The value of attribute `attribute` in a start tag (single or double quotes), entities decoded.
std::optional<std::string> attributeValue(std::string_view tag, std::string_view attribute);

}  // namespace rvx
