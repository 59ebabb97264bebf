// Base64 decoding of any text: no crash, and what comes out encodes back to a text that decodes to it.
#include "common/base64.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = common::base64Decode(text);
    if (decoded.size() > size * 3 / 4) std::abort();
    if (common::base64Decode(common::base64Encode(decoded.data(), decoded.size())) != decoded) std::abort();
    return 0;
}
