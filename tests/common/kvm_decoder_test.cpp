/*
 * Checks how a base64 message in the u attribute of a metadata text is recognized, extracted and
 * printed. Most cases wrap hand-written bytes and compare the whole printed line. One test instead
 * takes messages from the input builders through wrapping and back, which holds both sides to the
 * same byte layout. A text without a message gives an empty description, and printing it writes
 * nothing.
 */
#include "common/kvm_decoder.h"

#include "common/base64.h"
#include "common/kvm_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::KvmMessage;
using namespace std::string_literals;

// Puts the text together by hand instead of calling kvmMetadataText, so the printing cases do not
// depend on the producer's wrapper.
std::string wrap(const KvmMessage& bytes) {
    return "<rvx_kvm u=\"" + common::base64Encode(bytes.data(), bytes.size()) + "\"/>";
}

struct PrintCase {
    const char* what;
    KvmMessage bytes;
    const char* printed;
};

// The first byte is the type, the rest its payload with little-endian numbers: 0, 0, 0, 0x3F is
// the float 0.5. Missing payload bytes count as zero, so a key cut to FF FF prints 0xffff with
// keyDown=0. The key state is a signed 32-bit number, hence -1 when all its bits are set.
// dataLength counts the type byte too.
const PrintCase kPrintCases[] = {
    {"left button down", {4}, "KVM MSG: Mouse Click type 4 \n"},
    {"right button up", {9}, "KVM MSG: Mouse Click type 9 \n"},
    {"cursor position", {3, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3E, 1}, "KVM MSG: Cursor Position  0.50000,0.25000 vis=1\n"},
    {"cursor position without payload", {3}, "KVM MSG: Cursor Position  0.00000,0.00000 vis=0\n"},
    {"cursor position cut inside y", {3, 0, 0, 0x80, 0x3F, 0, 0}, "KVM MSG: Cursor Position  1.00000,0.00000 vis=0\n"},
    {"wheel up", {10, 0, 0, 0xF0, 0x42}, "KVM MSG: Mouse Wheel Y 120.0 \n"},
    {"wheel left", {11, 0, 0, 0xF0, 0xC2}, "KVM MSG: Mouse Wheel X -120.0 \n"},
    {"wheel without amount", {11}, "KVM MSG: Mouse Wheel X 0.0 \n"},
    {"key a down", {12, 0x61, 0, 0, 0, 1, 0, 0, 0}, "KVM MSG: Keyboard code=0x61 keyDown=1 dataLength=9\n\n"},
    {"key with a short payload", {12, 0xFF, 0xFF}, "KVM MSG: Keyboard code=0xffff keyDown=0 dataLength=3\n\n"},
    {"key with every bit set", {12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x42},
     "KVM MSG: Keyboard code=0xffffffff keyDown=-1 dataLength=10\n\n"},
    {"cursor shape", {1, 0xAB}, "KVM MSG: Cursor Shape type 1 01 ab \n"},
    {"cursor shape 0 alone", {0}, "KVM MSG: Cursor Shape type 0 00 \n"},
    {"clipboard", {13, 'h', 'i'}, "KVM MSG: Clipboard 0d 68 69 \n"},
    {"touch", {14, 2, 0, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F, 7},
     "KVM MSG: Touch size=2 @ 0.50000,1.00000 0e 02 00 00 00 00 3f 00 00 80 3f 07 \n"},
    {"touch without payload", {14}, "KVM MSG: Touch size=0 @ 0.00000,0.00000 0e \n"},
    {"unknown type", {200, 1}, "KVM MSG: c8 01 \n"},
    {"not a number", {10, 0, 0, 0xC0, 0x7F}, "KVM MSG: Mouse Wheel Y nan \n"},
};

TEST(KvmDecoder, PrintsEachTypeFromTheBytesPresent) {
    for (const auto& c : kPrintCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(common::kvmDescribeMetadata(wrap(c.bytes)), c.printed);
    }
}

// isKvm is kept apart from the description because a text can bear the right name and still hold
// no message.
struct IgnoredCase {
    const char* what;
    std::string text;
    bool isKvm;
};

// The long case has 255 characters in the attribute, so its closing quote is the 256th after the
// opening one and is no longer found. The s suffix on the last two literals keeps what follows the
// embedded zero; a plain literal would be cut there and the cases would test nothing about it.
const IgnoredCase kIgnoredCases[] = {
    {"other metadata", "<rvx_tally on_program=\"true\"/>", false},
    {"other metadata with an attribute u", "<other u=\"BA==\"/>", false},
    {"no attribute", "<rvx_kvm/>", true},
    {"no closing quote", "<rvx_kvm u=\"BA==", true},
    {"nothing decodable", "<rvx_kvm u=\"!BA==\"/>", true},
    {"empty attribute", "<rvx_kvm u=\"\"/>", true},
    {"a single character decodes no byte", "<rvx_kvm u=\"B\"/>", true},
    {"closing quote 256 characters on", "<rvx_kvm u=\"BA" + std::string(253, '=') + "\"/>", true},
    {"the text ends at its zero", "<rvx_kvm u=\"BA==\0\"/>"s, true},
    {"the name after the zero does not count", "<x u=\"BA==\"/>\0rvx_kvm"s, false},
};

TEST(KvmDecoder, IgnoresTextsWithoutAMessage) {
    for (const auto& c : kIgnoredCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(common::kvmIsMessageText(c.text), c.isKvm);
        EXPECT_EQ(common::kvmDescribeMetadata(c.text), "");
    }
}

TEST(KvmDecoder, ReadsTheFirstAttributeUpTo255Characters) {
    // "BA" and 252 equals signs make 254 characters, so the closing quote is the 255th, the last
    // position still accepted.
    const std::string within = "<rvx_kvm u=\"BA" + std::string(252, '=') + "\"/>";
    EXPECT_EQ(common::kvmDescribeMetadata(within), "KVM MSG: Mouse Click type 4 \n");
    // The first u in the whole text counts, even on another element: Bw== on the a element gives
    // type 7, and BA== on rvx_kvm, which would give 4, is passed over.
    EXPECT_EQ(common::kvmDescribeMetadata("<a u=\"Bw==\"/><rvx_kvm u=\"BA==\"/>"), "KVM MSG: Mouse Click type 7 \n");
    EXPECT_EQ(common::kvmDescribeMetadata("<rvx_kvm id=\"1\" u=\"Bw==\" z=\"BA==\"/>"),
              "KVM MSG: Mouse Click type 7 \n");
    // Decoding stops at the first character outside the alphabet.
    EXPECT_EQ(common::kvmDescribeMetadata("<rvx_kvm u=\"Bw== trailing\"/>"), "KVM MSG: Mouse Click type 7 \n");
}

TEST(KvmDecoder, ReadsBackWhatTheProducerWraps) {
    using namespace common;
    // The key and modifier builders return optionals. They are dereferenced unchecked, so entries
    // added here must be ones that produce a message.
    const KvmMessage messages[] = {
        kvmCursorPositionMessage(0.125f, 0.75f, true),
        kvmButtonMessage(KvmButton::Right, false),
        kvmScrollMessage(-1, 0),
        *kvmKeyEventMessage(KvmKey::Up, "", "", true),
        *kvmModifierMessage(0, kKvmModifierCapsLock),
    };
    for (const auto& message : messages) {
        const std::string text = kvmMetadataText(message);
        // The added one leaves room for a terminating zero within the 512 bytes.
        EXPECT_LT(text.size() + 1, 512u);
        EXPECT_EQ(kvmExtractMessage(text), message) << text;
    }
    // The indexes follow the order of the array above, so inserting or moving a message there
    // changes what these two checks expect.
    EXPECT_EQ(kvmDescribeMetadata(kvmMetadataText(messages[0])), "KVM MSG: Cursor Position  0.12500,0.75000 vis=1\n");
    EXPECT_EQ(kvmDescribeMetadata(kvmMetadataText(messages[4])),
              "KVM MSG: Keyboard code=0xffe5 keyDown=1 dataLength=9\n\n");
}

TEST(KvmDecoder, PrintsToStandardOutput) {
    // Capture has to begin before the first print. The middle call adds nothing, not even a
    // newline, so the two lines join directly.
    testing::internal::CaptureStdout();
    common::kvmPrintMetadata("<rvx_kvm u=\"BA==\"/>");
    common::kvmPrintMetadata("<rvx_kvm/>");
    common::kvmPrintMetadata("<rvx_kvm u=\"Bw==\"/>");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "KVM MSG: Mouse Click type 4 \nKVM MSG: Mouse Click type 7 \n");
}

}  // namespace
