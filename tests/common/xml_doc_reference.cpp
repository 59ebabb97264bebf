// The earlier XML reader, kept verbatim (only its namespace differs) to prove that the linear one
// in common/src/xml_doc.cpp gives the same documents and query results. It searched the text again
// for every element, so it is used only by tests, the differential fuzz target and the benchmark.
#include "xml_doc_reference.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace xml_doc_reference {
namespace {

// Room for 255 characters and the terminator; digits after that are not read.
constexpr std::size_t kIntBufferSize = 256;

// The closing tag "</name>" is matched in place rather than built in a fixed buffer, so every
// accepted name, up to the full tag length, finds its closing tag and nothing can overflow.
std::size_t findClosingTag(std::string_view text, std::size_t from, std::string_view name) {
    // Returns the first match at or after from, without counting nested elements of the same name.
    for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 1)) {
        const std::size_t nameStart = at + 2;
        const std::size_t gt = nameStart + name.size();
        // The bound is tested first so that text[gt] stays in range. Requiring '>' right behind
        // the name keeps "</ab>" from closing "a", and also rejects "</a >".
        if (gt < text.size() && text[gt] == '>' && text.compare(nameStart, name.size(), name) == 0) return at;
    }
    return std::string_view::npos;
}

// An empty tag text, as in "<>", counts as an element with an empty name; testing for it first
// keeps front() off an empty view.
bool beginsAnElement(std::string_view tag) {
    return tag.empty() || (tag.front() != '!' && tag.front() != '/' && tag.front() != '?');
}

// Fills the next free slot; the table must still have one. The name is a view into doc.text, which
// must not change afterwards.
void indexElement(XmlDoc& doc, std::size_t lt, std::size_t gt) {
    const std::string_view text = doc.text;
    std::string_view tag = text.substr(lt + 1, gt - lt - 1);
    XmlElement& element = doc.elements[static_cast<std::size_t>(doc.elementCount)];
    // Only the last character decides, so "<a href=x/>" is self-closing as well. For "<br />" the
    // tag text "br /" becomes "br ", and the cut at the first space leaves "br".
    if (!tag.empty() && tag.back() == '/') {
        element.selfClosing = true;
        tag.remove_suffix(1);
    }
    element.name = tag.substr(0, tag.find(' '));
    if (element.selfClosing) {
        // A self-closing element points at its own '<', while others point just behind their '>'.
        element.contentStart = static_cast<int>(lt);
        element.contentLength = 0;
    } else {
        const std::size_t start = gt + 1;
        const std::size_t closing = findClosingTag(text, gt, element.name);
        element.contentStart = static_cast<int>(start);
        // In "<a>x<a>y</a>z</a>" the outer content starts at 3 and the first "</a>" is at 8, so it
        // is the five characters "x<a>y". Without a closing tag the length is 0.
        element.contentLength = closing == std::string_view::npos ? 0 : static_cast<int>(closing - start);
    }
    element.index = doc.elementCount;
    ++doc.elementCount;
}

void buildIndex(XmlDoc& doc, const std::vector<std::size_t>& starts) {
    const std::string_view text = doc.text;
    for (const std::size_t lt : starts) {
        // The tag runs to the first '>' even across another '<', which then gets its own turn in
        // the loop.
        const std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos) continue;
        const std::string_view tag = text.substr(lt + 1, gt - lt - 1);
        // Skipped tags take no slot, so elementCount can stay below the size of the table.
        if (tag.size() > static_cast<std::size_t>(kXmlMaxTagLength) || !beginsAnElement(tag)) continue;
        indexElement(doc, lt, gt);
    }
}

bool usable(const XmlDoc* doc) { return doc != nullptr && doc->status == 1; }

const XmlElement* elementAt(const XmlDoc* doc, int index) {
    // Bounded by elementCount, not by the table size, so unfilled slots cannot be reached.
    if (!usable(doc) || index < 0 || index >= doc->elementCount) return nullptr;
    return &doc->elements[static_cast<std::size_t>(index)];
}

std::string_view contentOf(const XmlDoc& doc, const XmlElement& element) {
    return std::string_view(doc.text).substr(static_cast<std::size_t>(element.contentStart),
                                             static_cast<std::size_t>(element.contentLength));
}

void copyTerminated(std::string_view from, char* destination, std::size_t capacity) {
    // capacity must be at least 1, or the subtraction wraps; both callers refuse 0 before. With
    // capacity 4, "abcdef" becomes "abc" and a terminator.
    const std::size_t length = std::min(from.size(), capacity - 1);
    std::memcpy(destination, from.data(), length);
    destination[length] = '\0';
}

}  // namespace

// Gives null for null or empty text, text without '<', text longer than INT_MAX and failed
// allocation. Otherwise the caller owns the document and frees it with xmlDocFree.
XmlDoc* xmlDocParse(const char* text, XmlBuild build) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    const std::string_view source(text);
    // Offsets and lengths are stored as int.
    if (source.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    try {
        std::vector<std::size_t> starts;
        starts.reserve(kXmlMaxStartTags);
        for (std::size_t at = source.find('<'); at != std::string_view::npos && starts.size() < kXmlMaxStartTags;
             at = source.find('<', at + 1)) {
            starts.push_back(at);
        }
        if (starts.empty()) return nullptr;
        auto doc = std::make_unique<XmlDoc>();
        doc->status = 1;
        doc->build = build;
        doc->text.assign(source);
        // One slot for each recorded '<' is enough for any outcome, so the table does not grow
        // while it is filled. The text is copied before, because the names must point into the
        // document's copy and not into the caller's.
        doc->elements.resize(starts.size());
        buildIndex(*doc, starts);
        return doc.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void xmlDocFree(XmlDoc* doc) { delete doc; }

int xmlDocCount(const XmlDoc* doc, const char* name) {
    if (!usable(doc) || name == nullptr) return 0;
    // Unfilled slots have empty names and would otherwise be counted when name is "".
    const auto filled = doc->elements.begin() + doc->elementCount;
    return static_cast<int>(std::count_if(doc->elements.begin(), filled,
                                          [name](const XmlElement& element) { return element.name == name; }));
}

int xmlDocFind(const XmlDoc* doc, const char* name, int n) {
    if (!usable(doc) || name == nullptr || n < 0) return -1;
    for (int i = 0; i < doc->elementCount; ++i) {
        const XmlElement& element = doc->elements[static_cast<std::size_t>(i)];
        // n goes down only on a matching name, so n = 1 passes over the first match and returns
        // the second.
        if (element.name == name && n-- == 0) return element.index;
    }
    return -1;
}

std::optional<std::string> xmlDocText(const XmlDoc* doc, int index) {
    const XmlElement* element = elementAt(doc, index);
    if (element == nullptr) return std::nullopt;
    // Empty content is no text for StreamMonitor but an empty string for AccessTool.
    if (element->contentLength == 0 && doc->build == XmlBuild::StreamMonitor) return std::nullopt;
    return std::string(contentOf(*doc, *element));
}

int xmlDocCopyText(const XmlDoc* doc, int index, char* destination, std::size_t capacity) {
    if (destination == nullptr || capacity == 0 || !usable(doc) || doc->build != XmlBuild::StreamMonitor) {
        return -1;
    }
    // Comes after the refusals, which leave the destination untouched, and before the index check,
    // so a bad index leaves it all zeros.
    std::memset(destination, 0, capacity);
    const XmlElement* element = elementAt(doc, index);
    if (element == nullptr) return -1;
    copyTerminated(contentOf(*doc, *element), destination, capacity);
    return 0;
}

int xmlDocChildText(const XmlDoc* doc, const char* name, char* destination, std::size_t capacity) {
    if (!usable(doc) || name == nullptr || destination == nullptr || capacity == 0) return -1;
    if (doc->build == XmlBuild::StreamMonitor) std::memset(destination, 0, capacity);
    // A name that is not found gives index -1, which xmlDocText answers with no text, so both
    // failures end in the same check.
    const auto text = xmlDocText(doc, xmlDocFind(doc, name, 0));
    if (!text) return -1;
    copyTerminated(*text, destination, capacity);
    return 0;
}

int xmlDocChildInt(const XmlDoc* doc, const char* name) {
    char buffer[kIntBufferSize];
    if (xmlDocChildText(doc, name, buffer, sizeof buffer) != 0) return -1;
    const long value = std::strtol(buffer, nullptr, 10);
    // strtol yields 0 when no number leads the text. Where long is wider than int, the clamp turns
    // 99999999999 into INT_MAX.
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace xml_doc_reference
