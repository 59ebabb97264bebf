/*
 * Parses one text with the current reader and with the reference reader, once for each build, and
 * walks the two results in step. firstDifference first settles whether both gave a document, then
 * hands the pair to a Comparison, which compares the stored tables before it asks both sides the
 * same queries. The checks on a pair write to one stream that accepts only the first mismatch, so
 * the message names the earliest difference and later checks add nothing.
 */
#include "xml_doc_comparison.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "common/xml_doc.h"
#include "xml_doc_reference.h"

namespace xml_doc_comparison {
namespace {

// Names queried on every document besides the first element names found in it.
const char* const kFixedNames[] = {"", "a", "IPS", "MACHINENAME", "</", "a b"};
// With the six fixed names this makes at most 22 names per document, so a table of many elements
// is not scanned once for each of its own names.
constexpr std::size_t kElementNamesQueried = 16;
constexpr int kOccurrencesQueried = 4;
// 0 must be refused, 1 has room for the terminator alone, 5 cuts a text longer than four
// characters, and 300 takes up to 299.
constexpr std::size_t kCapacities[] = {0, 1, 5, 300};
constexpr char kFill = '#';

// Borrows both documents, which must outlive it. Call documents() before queries(), so that a
// wrong table is reported itself and not through the query results that follow from it.
class Comparison {
public:
    Comparison(const common::XmlDoc* doc, const xml_doc_reference::XmlDoc* reference)
        : doc_(doc), reference_(reference) {}

    std::string difference() const { return difference_.str(); }
    bool differs() const { return !difference_.str().empty(); }

    // The arguments are evaluated before the call, so after a mismatch the remaining queries still
    // run; their results are just not recorded.
    template <typename T>
    void expectSame(const T& value, const T& expected, const std::string& what) {
        if (differs() || value == expected) return;
        difference_ << what << ": " << value << " where the earlier reader gave " << expected;
    }

    void documents() {
        expectSame(doc_->status, reference_->status, "status");
        expectSame(doc_->elementCount, reference_->elementCount, "element count");
        // Compared as a bool, so that expectSame needs no way to print an XmlBuild.
        expectSame(doc_->build == reference_->build, true, "build");
        expectSame(doc_->elements.size(), reference_->elements.size(), "table size");
        expectSame(doc_->text, reference_->text, "text");
        // Unequal table sizes already count as a difference, so the loop then does not start and
        // cannot index past the shorter table. Slots beyond elementCount are compared too.
        for (std::size_t i = 0; i < doc_->elements.size() && !differs(); ++i) element(i);
    }

    void queries() {
        std::vector<std::string> names(std::begin(kFixedNames), std::end(kFixedNames));
        const std::size_t filled = static_cast<std::size_t>(std::max(reference_->elementCount, 0));
        // The names are copied into strings because the queries take null-terminated text, while
        // an element's name is a view into the middle of the document.
        for (std::size_t i = 0; i < filled && i < kElementNamesQueried; ++i) {
            names.emplace_back(reference_->elements[i].name);
        }
        for (const auto& name : names) byName(name);
        // Goes from one before the table to one past it, but not beyond 39: with three elements
        // the indexes are -1, 0, 1, 2 and 3.
        for (int index = -1; index <= reference_->elementCount && index < 40; ++index) byIndex(index);
    }

private:
    void element(std::size_t i) {
        const auto& got = doc_->elements[i];
        const auto& expected = reference_->elements[i];
        const std::string at = "element " + std::to_string(i) + " ";
        expectSame(got.index, expected.index, at + "index");
        expectSame(std::string(got.name), std::string(expected.name), at + "name");
        expectSame(offsetOf(got.name, doc_->text), offsetOf(expected.name, reference_->text), at + "name position");
        expectSame(got.contentStart, expected.contentStart, at + "content start");
        expectSame(got.contentLength, expected.contentLength, at + "content length");
        expectSame(got.selfClosing, expected.selfClosing, at + "self-closing");
    }

    // Each document's names point into its own copy of the text, so only offsets can be compared:
    // the name in "<a>" is at 1. An unfilled slot has no data pointer and gives -1.
    static long offsetOf(std::string_view name, const std::string& text) {
        return name.data() == nullptr ? -1 : static_cast<long>(name.data() - text.data());
    }

    void byName(const std::string& name) {
        const char* query = name.c_str();
        const std::string of = " of \"" + name + "\"";
        const int count = common::xmlDocCount(doc_, query);
        expectSame(count, xml_doc_reference::xmlDocCount(reference_, query), "count" + of);
        // With a count of 2 this asks for -1, 0, 1 and 2: a negative occurrence, both real ones
        // and one past the last.
        for (int n = -1; n <= std::min(count, kOccurrencesQueried); ++n) {
            expectSame(common::xmlDocFind(doc_, query, n), xml_doc_reference::xmlDocFind(reference_, query, n),
                       "find " + std::to_string(n) + of);
        }
        sameCopies(
            "child text" + of,
            [&](char* destination, std::size_t capacity) {
                return common::xmlDocChildText(doc_, query, destination, capacity);
            },
            [&](char* destination, std::size_t capacity) {
                return xml_doc_reference::xmlDocChildText(reference_, query, destination, capacity);
            });
        expectSame(common::xmlDocChildInt(doc_, query), xml_doc_reference::xmlDocChildInt(reference_, query),
                   "child int" + of);
    }

    void byIndex(int index) {
        const std::string of = " of element " + std::to_string(index);
        const auto got = common::xmlDocText(doc_, index);
        const auto expected = xml_doc_reference::xmlDocText(reference_, index);
        // Presence is checked by itself, because value_or makes a missing text and an empty one
        // look the same on the next line.
        expectSame(got.has_value(), expected.has_value(), "text present" + of);
        expectSame(got.value_or(""), expected.value_or(""), "text" + of);
        sameCopies(
            "copy" + of,
            [&](char* destination, std::size_t capacity) {
                return common::xmlDocCopyText(doc_, index, destination, capacity);
            },
            [&](char* destination, std::size_t capacity) {
                return xml_doc_reference::xmlDocCopyText(reference_, index, destination, capacity);
            });
    }

    // Both copies into buffers of each capacity, filled beforehand so that any byte written shows.
    template <typename Copy, typename ReferenceCopy>
    void sameCopies(const std::string& what, Copy copy, ReferenceCopy referenceCopy) {
        for (const std::size_t capacity : kCapacities) {
            std::string got(capacity, kFill);
            std::string expected(capacity, kFill);
            expectSame(copy(got.data(), capacity), referenceCopy(expected.data(), capacity), what + " result");
            // Compares the whole buffer, including what lies behind the terminator, so a reader
            // that clears the rest differs from one that leaves the fill.
            expectSame(got, expected, what + " in " + std::to_string(capacity));
        }
    }

    const common::XmlDoc* doc_;
    const xml_doc_reference::XmlDoc* reference_;
    std::ostringstream difference_;
};

}  // namespace

std::string firstDifference(const std::string& text) {
    for (const auto build : {common::XmlBuild::StreamMonitor, common::XmlBuild::AccessTool}) {
        const std::string in = build == common::XmlBuild::StreamMonitor ? "stream monitor build: " : "access tool build: ";
        // Both readers get the same C string, so a text with a null character inside ends there
        // for both.
        const auto doc = common::xmlDocParseOwned(text.c_str(), build);
        const xml_doc_reference::XmlDocPtr reference(xml_doc_reference::xmlDocParse(text.c_str(), build));
        if (!doc || !reference) {
            // Two missing documents are agreement, and the loop goes on to the next build; just
            // one missing is a difference.
            if (static_cast<bool>(doc) != static_cast<bool>(reference)) {
                return in + (doc ? "a document where the earlier reader gave none" : "no document where the earlier reader gave one");
            }
            continue;
        }
        Comparison comparison(doc.get(), reference.get());
        comparison.documents();
        comparison.queries();
        if (comparison.differs()) return in + comparison.difference();
    }
    return {};
}

}  // namespace xml_doc_comparison
