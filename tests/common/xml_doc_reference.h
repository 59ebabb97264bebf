// The earlier XML reader, for comparison with the one in common/xml_doc.h: the same operations over
// a document of the same shape, built by rescanning the text for every element. Its document types
// are its own, so that its calls never resolve to the new reader's functions.
#pragma once

#include "common/xml_doc.h"

namespace xml_doc_reference {

using common::kXmlMaxStartTags;
using common::kXmlMaxTagLength;
using common::XmlBuild;

struct XmlElement {
    int index = 0;
    std::string_view name;
    int contentStart = 0;
    int contentLength = 0;
    bool selfClosing = false;
};

struct XmlDoc {
    int status = 0;
    int elementCount = 0;
    XmlBuild build = XmlBuild::StreamMonitor;
    std::vector<XmlElement> elements;
    std::string text;

    XmlDoc() = default;
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;
};

XmlDoc* xmlDocParse(const char* text, XmlBuild build = XmlBuild::StreamMonitor);
void xmlDocFree(XmlDoc* doc);
int xmlDocCount(const XmlDoc* doc, const char* name);
int xmlDocFind(const XmlDoc* doc, const char* name, int n);
std::optional<std::string> xmlDocText(const XmlDoc* doc, int index);
int xmlDocCopyText(const XmlDoc* doc, int index, char* destination, std::size_t capacity);
int xmlDocChildText(const XmlDoc* doc, const char* name, char* destination, std::size_t capacity);
int xmlDocChildInt(const XmlDoc* doc, const char* name);

struct XmlDocDeleter {
    void operator()(XmlDoc* doc) const { xmlDocFree(doc); }
};
using XmlDocPtr = std::unique_ptr<XmlDoc, XmlDocDeleter>;

}  // namespace xml_doc_reference
