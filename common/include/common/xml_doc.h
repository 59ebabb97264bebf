// A small reader for the short XML texts of the suite (joystick profiles, the settings form posted
// by Linkconfig's pages). It does not validate and builds no tree: every start tag is indexed into a
// flat table in document order, and lookups go by element name. Content comes back raw (child markup
// included, no entity decoding).
//
// A document is immutable once parsed, so several threads may query it at once; nothing here keeps
// shared state.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The two programs that read XML differ in how empty content and failures come back; the choice is
// made when the document is parsed and every query follows it.
enum class XmlBuild {
    StreamMonitor,  // Feedviewer: empty content is a failure, failed copies leave an empty destination
    AccessTool,     // Linkconfig: empty content is an empty text, failed copies leave the destination alone
};

inline constexpr int kXmlMaxStartTags = 2000;  // '<' beyond the first 2000 are ignored
inline constexpr int kXmlMaxTagLength = 4095;  // longer tag texts are skipped

struct XmlElement {
    int index = 0;               // position in the table, document order of the start tags
    std::string_view name;       // into XmlDoc::text: tag text up to the first ' ', without a final '/'
    int contentStart = 0;        // first character after '>', or the '<' of a self-closing element
    int contentLength = 0;       // characters up to the first matching closing tag; 0 when none
    bool selfClosing = false;
};

struct XmlDoc {
    int status = 0;  // 1 once built; queries fail on 0
    int elementCount = 0;
    XmlBuild build = XmlBuild::StreamMonitor;
    std::vector<XmlElement> elements;  // one record reserved per recorded '<', the first elementCount filled
    std::string text;                  // the copy that names and positions refer to

    XmlDoc() = default;
    XmlDoc(const XmlDoc&) = delete;  // names point into text
    XmlDoc& operator=(const XmlDoc&) = delete;
};

// New document owned by the caller (release with xmlDocFree), or nullptr when the text is absent,
// empty, has no '<', is too long for int positions, or memory runs out.
XmlDoc* xmlDocParse(const char* text, XmlBuild build = XmlBuild::StreamMonitor);
void xmlDocFree(XmlDoc* doc);

// Number of elements named exactly `name`; 0 on failure.
int xmlDocCount(const XmlDoc* doc, const char* name);

// Index of the n-th (from 0) element named `name` in document order, or -1.
int xmlDocFind(const XmlDoc* doc, const char* name, int n);

// The raw content of the element at `index`. Empty content: nothing in the stream monitor build, an
// empty string in the access tool build. Nothing for an index outside the table.
std::optional<std::string> xmlDocText(const XmlDoc* doc, int index);

// Copies the content of the element at `index` into `destination` (cleared first, cut to `capacity`,
// which counts the terminator). 0, or -1 without a destination, a document or room for the
// terminator, for an index outside the table, and always in the access tool build, which lacks it.
int xmlDocCopyText(const XmlDoc* doc, int index, char* destination, std::size_t capacity);

// Content of the first element named `name`, copied into `destination` cut to `capacity`. 0 on
// success, -1 when there is no such element. The stream monitor build clears the destination first
// and fails on empty content; the access tool build leaves the destination unchanged on failure and
// copies empty content as an empty string. Without a document the destination is left unchanged.
int xmlDocChildText(const XmlDoc* doc, const char* name, char* destination, std::size_t capacity);

// The content of the first element named `name` (at most 255 characters of it) read as a decimal
// integer: leading white space and a sign accepted, conversion stops at the first non-digit, 0 when
// there is no digit, values beyond int saturate. -1 when xmlDocChildText fails, so a content of "-1"
// cannot be told from a missing element.
int xmlDocChildInt(const XmlDoc* doc, const char* name);

struct XmlDocDeleter {
    void operator()(XmlDoc* doc) const { xmlDocFree(doc); }
};
using XmlDocPtr = std::unique_ptr<XmlDoc, XmlDocDeleter>;

inline XmlDocPtr xmlDocParseOwned(const char* text, XmlBuild build = XmlBuild::StreamMonitor) {
    return XmlDocPtr(xmlDocParse(text, build));
}

}  // namespace common
