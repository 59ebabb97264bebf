// Decoding and printing of the KVM messages that a sender receives from its receivers. Any bytes are
// accepted: texts without a message are ignored, and short messages read their missing values as 0.
#pragma once

#include "common/kvm_message.h"

#include <optional>
#include <string>
#include <string_view>

namespace common {

// Whether a metadata text is a KVM message at all (it names "rvx_kvm"); other texts are printed by
// the caller as plain metadata.
bool kvmIsMessageText(std::string_view metadataText);

// The message carried by a KVM metadata text: the Base64 after the first u=" up to the closing quote,
// which must come within 255 characters. Nothing when there is no such attribute, no closing quote
// or no decodable byte. The text ends at its terminating zero, if it holds one.
std::optional<KvmMessage> kvmExtractMessage(std::string_view metadataText);

// The printout of one message: "KVM MSG: ", its description and a line break.
std::string kvmDescribeMessage(const KvmMessage& message);

// The printout of a metadata text: the message's description, or empty when the text is not a KVM
// message or carries none.
std::string kvmDescribeMetadata(std::string_view metadataText);

// Writes kvmDescribeMetadata to standard output.
void kvmPrintMetadata(std::string_view metadataText);

}  // namespace common
