// The XML reader on any text, in both builds, with every query: no crash, no read outside the
// document, and an index that stays consistent with its text.
#include "common/xml_doc.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Holds for a document the parser returned: a refused one comes back null and never gets here.
void checkIndex(const common::XmlDoc& doc) {
    check(doc.status == 1);
    check(doc.elementCount >= 0 && doc.elementCount <= common::kXmlMaxStartTags);
    check(static_cast<std::size_t>(doc.elementCount) <= doc.elements.size());
    const std::size_t textSize = doc.text.size();
    for (int i = 0; i < doc.elementCount; ++i) {
        const auto& element = doc.elements[static_cast<std::size_t>(i)];
        check(element.index == i);
        check(element.name.size() <= static_cast<std::size_t>(common::kXmlMaxTagLength));
        // Names must point into the document's own text, so a view into another buffer fails even
        // if its characters match.
        check(element.name.empty() || (element.name.data() >= doc.text.data() &&
                                       element.name.data() + element.name.size() <= doc.text.data() + textSize));
        // Signs come first because the casts below would wrap: a start of -1 with a length of 1
        // would add up to 0 and pass.
        check(element.contentStart >= 0 && element.contentLength >= 0);
        check(static_cast<std::size_t>(element.contentStart) + static_cast<std::size_t>(element.contentLength) <=
              textSize);
    }
}

void query(const common::XmlDoc* doc, const std::string& name) {
    const int count = common::xmlDocCount(doc, name.c_str());
    const int first = common::xmlDocFind(doc, name.c_str(), 0);
    // Count and find must agree: with 3 matches, occurrence 3 gives -1 and occurrence 2 lies no
    // earlier than occurrence 0.
    check((count == 0) == (first == -1));
    check(common::xmlDocFind(doc, name.c_str(), count) == -1);
    if (count > 0) check(common::xmlDocFind(doc, name.c_str(), count - 1) >= first);

    const auto text = common::xmlDocText(doc, first);
    char small[5];
    char large[300];
    // Capacity 0 leaves no room even for a terminator, 1 room for nothing else, and 5 fills the
    // buffer exactly.
    for (const std::size_t capacity : {std::size_t{0}, std::size_t{1}, sizeof small}) {
        common::xmlDocCopyText(doc, first, small, capacity);
        common::xmlDocChildText(doc, name.c_str(), small, capacity);
    }
    if (common::xmlDocChildText(doc, name.c_str(), large, sizeof large) == 0) {
        // Comparing at most 299 characters lets a text cut to fit the buffer still match.
        check(text.has_value() && std::strncmp(large, text->c_str(), sizeof large - 1) == 0);
    }
    (void)common::xmlDocChildInt(doc, name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const auto build : {common::XmlBuild::StreamMonitor, common::XmlBuild::AccessTool}) {
        // Only a pointer is passed, so the document ends at the input's first zero byte.
        const auto doc = common::xmlDocParseOwned(input.c_str(), build);
        if (!doc) continue;
        checkIndex(*doc);
        for (int i = 0; i < doc->elementCount && i < 8; ++i) {
            // The copy adds the terminator that c_str() needs; the name itself is a view into the
            // text.
            query(doc.get(), std::string(doc->elements[static_cast<std::size_t>(i)].name));
        }
        query(doc.get(), "");
        query(doc.get(), "IPS");
        // Both sides of the valid range and its last index; with no elements these are -1, 0 and
        // -1.
        for (const int index : {-1, doc->elementCount, doc->elementCount - 1}) {
            (void)common::xmlDocText(doc.get(), index);
        }
    }
    return 0;
}
