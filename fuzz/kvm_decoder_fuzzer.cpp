// KVM metadata texts of any bytes, as a sender receives them from the network: extraction and the
// printout never fail, and a message the producer wraps reads back unchanged.
#include "common/kvm_decoder.h"
#include "common/kvm_input.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (common::kvmIsMessageText(text) && common::kvmDescribeMetadata(text).empty() != !common::kvmExtractMessage(text)) {
        std::abort();
    }

    // The same bytes taken as a message: every type with every payload length.
    const common::KvmMessage message(data, data + size);
    if (common::kvmDescribeMessage(message).rfind("KVM MSG: ", 0) != 0) std::abort();
    // 189 bytes make 252 Base64 characters, which fit the decoder's 255.
    if (!message.empty() && message.size() <= 189 &&
        common::kvmExtractMessage(common::kvmMetadataText(message)) != message) {
        std::abort();
    }

    // And as the characters of a key event.
    (void)common::kvmKeysym(common::KvmKey::Other, text.substr(0, 1), text.substr(size > 0 ? 1 : 0));
    return 0;
}
