// Parses a text with both the XML reader and its earlier, rescanning form, in both builds, and
// compares the documents and the results of every query on them.
#pragma once

#include <string>

namespace xml_doc_comparison {

// Empty when both readers agree on everything; otherwise what differed first.
std::string firstDifference(const std::string& text);

}  // namespace xml_doc_comparison
