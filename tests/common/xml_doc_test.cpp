/*
 * Parses short texts with the XML reader and checks the element table, the queries on it and the
 * copies it makes. An element's index is both its place in doc.elements and the argument of the
 * text queries, so tests look a name up with xmlDocFind and pass the result on. Names and content
 * offsets refer to the document's own text, and parse() returns an owning pointer that keeps it
 * alive for the test. Later tests cover refused input, the two builds, which treat empty content
 * and failures differently, and the limits of copying and of reading integers.
 */
#include "common/xml_doc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

using common::XmlBuild;
using common::XmlDocPtr;

// The text is needed only during the call: tests pass temporaries and read the document
// afterwards.
XmlDocPtr parse(const std::string& text, XmlBuild build = XmlBuild::StreamMonitor) {
    return common::xmlDocParseOwned(text.c_str(), build);
}

// Cuts the content straight out of the text by the stored offsets, so it tests the table without
// xmlDocText and gives "" for empty content. The index must be below elementCount, as it is not
// checked here.
std::string contentOf(const common::XmlDoc& doc, int index) {
    const auto& element = doc.elements[static_cast<std::size_t>(index)];
    return doc.text.substr(static_cast<std::size_t>(element.contentStart),
                           static_cast<std::size_t>(element.contentLength));
}

TEST(XmlDoc, IndexesStartTagsInDocumentOrder) {
    const std::string text = "<top><child>1</child><empty/></top>";
    const auto doc = parse(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->status, 1);
    ASSERT_EQ(doc->elementCount, 3);

    const auto& top = doc->elements[0];
    EXPECT_EQ(top.name, "top");
    // The content is kept raw, child tags included: it begins at offset 5, behind "<top>", and is
    // 24 characters long.
    EXPECT_EQ(contentOf(*doc, 0), "<child>1</child><empty/>");
    EXPECT_EQ(doc->elements[1].name, "child");
    EXPECT_EQ(contentOf(*doc, 1), "1");

    const auto& empty = doc->elements[2];
    EXPECT_EQ(empty.name, "empty");
    EXPECT_TRUE(empty.selfClosing);
    EXPECT_EQ(empty.contentLength, 0);
    // A self-closing element has no content to point to, so its start is its own '<', here offset
    // 21.
    EXPECT_EQ(empty.contentStart, static_cast<int>(text.find("<empty/>")));
    for (int i = 0; i < doc->elementCount; ++i) EXPECT_EQ(doc->elements[static_cast<std::size_t>(i)].index, i);
}

// One text and what the first element of the given name must look like in the StreamMonitor build,
// where empty content reads as no text. In a row with count 0 the last two fields are not looked
// at.
struct ElementCase {
    const char* what;
    std::string text;
    std::string name;      // the element looked up
    int count;             // how many elements carry that name
    const char* content;   // content of the first of them (raw), nullptr for empty content
    bool selfClosing;
};

const std::string kLongName(300, 'n');

// In "<a>1 < 2</a>" the stray '<' opens a tag that runs to the '>' of "</a>". Its text " 2</a"
// starts with a space, where the name is cut, so the name is empty; it does not end in a slash, so
// it is not self-closing. The '<' of "</a>" is still found as the closing tag of "a", whose
// content is therefore "1 < 2".
const ElementCase kElementCases[] = {
    {"attributes end the name", R"(<a x="1" y="2">hi</a>)", "a", 1, "hi", false},
    {"space before the slash", "<br />", "br", 1, nullptr, true},
    {"no trailing space kept", "<br />", "br ", 0, nullptr, false},
    {"same-name descendant ends the content", "<a>x<a>y</a>z</a>", "a", 2, "x<a>y", false},
    {"no closing tag anywhere", "<a>text", "a", 1, nullptr, false},
    {"closing tag before the start tag only", "</a><a>text", "a", 1, nullptr, false},
    {"a tab does not cut the name", "<a\tb>x</a\tb>", "a\tb", 1, "x", false},
    {"names are case-sensitive", "<A>1</A>", "a", 0, nullptr, false},
    {"a slash inside attributes makes it self-closing", "<a href=x/>t</a>", "a", 1, nullptr, true},
    {"a stray '<' in text is an element with an empty name", "<a>1 < 2</a>", "", 1, nullptr, false},
    {"content around a stray '<' stays raw", "<a>1 < 2</a>", "a", 1, "1 < 2", false},
    {"entities are not decoded", "<a>&lt;&amp;</a>", "a", 1, "&lt;&amp;", false},
    {"closing tag with a space does not match", "<a>x</a >", "a", 1, nullptr, false},
    {"names longer than 252 characters find their closing tag",
     "<" + kLongName + ">long</" + kLongName + ">", kLongName, 1, "long", false},
};

TEST(XmlDoc, ElementNamesAndContentFollowTheTagText) {
    for (const auto& c : kElementCases) {
        SCOPED_TRACE(c.what);
        const auto doc = parse(c.text);
        ASSERT_TRUE(doc);
        EXPECT_EQ(common::xmlDocCount(doc.get(), c.name.c_str()), c.count);
        if (c.count == 0) continue;
        const int index = common::xmlDocFind(doc.get(), c.name.c_str(), 0);
        // Ends the test on -1, which would otherwise be turned into a huge table index below.
        ASSERT_GE(index, 0);
        EXPECT_EQ(doc->elements[static_cast<std::size_t>(index)].selfClosing, c.selfClosing);
        const auto text = common::xmlDocText(doc.get(), index);
        // A null content expects both no text from the query and a stored length of 0, so a wrong
        // offset cannot hide behind the missing text.
        if (c.content == nullptr) {
            EXPECT_FALSE(text.has_value());
            EXPECT_EQ(doc->elements[static_cast<std::size_t>(index)].contentLength, 0);
        } else {
            // The fallback equals no expected content, so a missing text fails and shows as such
            // in the message.
            EXPECT_EQ(text.value_or("<none>"), c.content);
        }
    }
}

TEST(XmlDoc, MarkupThatIsNotAStartTagNeverBecomesAnElement) {
    const auto doc = parse(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE profile>\n<!-- a comment -->\n<?pi data?>\n"
        "<root>v</root>\n<a\n<b>x</b>");
    ASSERT_TRUE(doc);
    // Only "root", the tag with the line break and "b" count; declarations, the comment and
    // closing tags take no index.
    ASSERT_EQ(doc->elementCount, 3);
    EXPECT_EQ(doc->elements[0].name, "root");
    // "<a\n<b>" is one tag: its text runs to the first '>'.
    EXPECT_EQ(doc->elements[1].name, "a\n<b");
    // The '<' inside the previous tag's text also begins a tag of its own, so "b" follows as the
    // third element.
    EXPECT_EQ(doc->elements[2].name, "b");
    EXPECT_EQ(common::xmlDocText(doc.get(), 2).value_or(""), "x");
}

TEST(XmlDoc, TagTextsLongerThan4095CharactersAreSkipped) {
    const std::string longest(4095, 'x');
    const std::string tooLong(4096, 'y');
    const auto doc = parse("<" + longest + ">1</" + longest + "><" + tooLong + ">2</" + tooLong + "><z>3</z>");
    ASSERT_TRUE(doc);
    // The tag of 4096 characters is passed over without using an index, so "z" comes right after
    // the longest one, at index 1.
    ASSERT_EQ(doc->elementCount, 2);
    EXPECT_EQ(common::xmlDocCount(doc.get(), longest.c_str()), 1);
    EXPECT_EQ(common::xmlDocText(doc.get(), 0).value_or(""), "1");
    EXPECT_EQ(common::xmlDocCount(doc.get(), tooLong.c_str()), 0);
    EXPECT_EQ(common::xmlDocText(doc.get(), 1).value_or(""), "3");
}

TEST(XmlDoc, OnlyTheFirst2000LessThanSignsAreRecorded) {
    std::string selfClosing;
    // These use up all 2000 recorded '<', which makes "<late/>" the 2001st.
    for (int i = 0; i < 2000; ++i) selfClosing += "<e/>";
    auto doc = parse(selfClosing + "<late/>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(common::xmlDocCount(doc.get(), "e"), 2000);
    EXPECT_EQ(common::xmlDocCount(doc.get(), "late"), 0);

    // Closing tags use up recorded '<' too.
    std::string pairs;
    // Two '<' for each pair, so 1000 pairs reach the same limit with only 1000 elements.
    for (int i = 0; i < 1000; ++i) pairs += "<p>1</p>";
    doc = parse(pairs + "<late>2</late>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(common::xmlDocCount(doc.get(), "p"), 1000);
    EXPECT_EQ(common::xmlDocFind(doc.get(), "late", 0), -1);
}

TEST(XmlDoc, CountAndFindWalkSiblingsInOrder) {
    const auto doc = parse("<list><item>first</item><other/><item>second</item></list>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(common::xmlDocCount(doc.get(), "item"), 2);
    // The last argument counts occurrences from 0, while the result is the index in the whole
    // table: list is 0, the items are 1 and 3, and other is 2.
    EXPECT_EQ(common::xmlDocFind(doc.get(), "item", 0), 1);
    const int second = common::xmlDocFind(doc.get(), "item", 1);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(common::xmlDocText(doc.get(), second).value_or(""), "second");
    EXPECT_EQ(common::xmlDocFind(doc.get(), "item", 2), -1);
    EXPECT_EQ(common::xmlDocFind(doc.get(), "item", -1), -1);
    EXPECT_EQ(common::xmlDocFind(doc.get(), "missing", 0), -1);
}

TEST(XmlDoc, ParseYieldsNothingWithoutALessThanSign) {
    EXPECT_EQ(common::xmlDocParse(nullptr), nullptr);
    EXPECT_EQ(common::xmlDocParse(""), nullptr);
    // A '>' alone is not enough to make a document.
    EXPECT_EQ(common::xmlDocParse("plain text > only"), nullptr);
    // A '<' that never closes still makes a document, with no elements.
    const auto doc = parse("text <");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->elementCount, 0);
}

TEST(XmlDoc, QueriesFailWithoutAUsableDocument) {
    // Everything but the status is filled in as for a parsed document, so only the status can make
    // the queries fail.
    common::XmlDoc unbuilt;  // status 0
    unbuilt.text = "<a>1</a>";
    // Index 0, the name "a" at offset 1, and the content "1" at offset 3 with length 1. The text
    // is set before, because the name is a view into it.
    unbuilt.elements.push_back({0, std::string_view(unbuilt.text).substr(1, 1), 3, 1, false});
    unbuilt.elementCount = 1;
    const common::XmlDoc* const unusable[] = {nullptr, &unbuilt};
    for (const common::XmlDoc* doc : unusable) {
        char destination[8] = "keep";
        EXPECT_EQ(common::xmlDocCount(doc, "a"), 0);
        EXPECT_EQ(common::xmlDocFind(doc, "a", 0), -1);
        EXPECT_FALSE(common::xmlDocText(doc, 0).has_value());
        EXPECT_EQ(common::xmlDocCopyText(doc, 0, destination, sizeof destination), -1);
        EXPECT_EQ(common::xmlDocChildText(doc, "a", destination, sizeof destination), -1);
        // Refusing the document comes before any clearing, so the destination keeps its text,
        // unlike with a bad index.
        EXPECT_STREQ(destination, "keep");
        EXPECT_EQ(common::xmlDocChildInt(doc, "a"), -1);
    }
    common::xmlDocFree(nullptr);
}

TEST(XmlDoc, IndexesOutsideTheTableFail) {
    const auto doc = parse("<a>1</a>");
    ASSERT_TRUE(doc);
    char destination[8];
    // One before the table, the first index past its single element, and the largest int.
    for (const int index : {-1, 1, INT_MAX}) {
        EXPECT_FALSE(common::xmlDocText(doc.get(), index).has_value());
        EXPECT_EQ(common::xmlDocCopyText(doc.get(), index, destination, sizeof destination), -1);
        // The buffer starts without a value, so the empty string shows that it is cleared even
        // though the copy fails.
        EXPECT_STREQ(destination, "");
    }
}

// The results that one build must give for the document parsed in the test below.
struct BuildCase {
    XmlBuild build;
    bool emptyTextPresent;      // xmlDocText on empty content
    int emptyChildResult;       // xmlDocChildText on an empty element
    const char* afterMissing;   // destination after xmlDocChildText of a missing name
    int copyResult;             // xmlDocCopyText
    int emptyChildInt;          // xmlDocChildInt on an empty element
};

// StreamMonitor takes empty content as a failure and clears the destination beforehand. AccessTool
// takes it as an empty text, which reads as the number 0, leaves the destination alone when a name
// is missing, and refuses xmlDocCopyText altogether.
const BuildCase kBuildCases[] = {
    {XmlBuild::StreamMonitor, false, -1, "", 0, -1},
    {XmlBuild::AccessTool, true, 0, "old", -1, 0},
};

TEST(XmlDoc, TheTwoBuildsDifferOnEmptyContentAndFailures) {
    for (const auto& c : kBuildCases) {
        SCOPED_TRACE(c.build == XmlBuild::StreamMonitor ? "stream monitor" : "access tool");
        const auto doc = parse("<RVX_ACCESS><IPS></IPS><MACHINENAME>studio</MACHINENAME></RVX_ACCESS>", c.build);
        ASSERT_TRUE(doc);
        const int ips = common::xmlDocFind(doc.get(), "IPS", 0);
        ASSERT_GE(ips, 0);

        const auto text = common::xmlDocText(doc.get(), ips);
        EXPECT_EQ(text.has_value(), c.emptyTextPresent);
        EXPECT_EQ(text.value_or(""), "");

        char destination[16] = "old";
        EXPECT_EQ(common::xmlDocChildText(doc.get(), "IPS", destination, sizeof destination), c.emptyChildResult);
        // Empty in both builds, but for different reasons: one cleared the buffer before failing,
        // the other copied an empty text into it.
        EXPECT_STREQ(destination, "");

        // The call before emptied the buffer, so it is filled again to show whether a missing name
        // leaves it as it was.
        std::strcpy(destination, "old");
        EXPECT_EQ(common::xmlDocChildText(doc.get(), "DISCOVERY", destination, sizeof destination), -1);
        EXPECT_STREQ(destination, c.afterMissing);

        EXPECT_EQ(common::xmlDocChildText(doc.get(), "MACHINENAME", destination, sizeof destination), 0);
        EXPECT_STREQ(destination, "studio");

        // The content of the outer element is longer than the 15 characters that fit, so a result
        // of 0 also covers a copy that was cut.
        EXPECT_EQ(common::xmlDocCopyText(doc.get(), 0, destination, sizeof destination), c.copyResult);
        EXPECT_EQ(common::xmlDocChildInt(doc.get(), "IPS"), c.emptyChildInt);
    }
}

TEST(XmlDoc, CopiesStopAtTheCapacityAndStayTerminated) {
    const auto doc = parse("<r><v>abcdef</v></r>");
    ASSERT_TRUE(doc);
    const int v = common::xmlDocFind(doc.get(), "v", 0);
    // 1 leaves room for the terminator only, 4 cuts to "abc", 7 fits the six characters and
    // terminator exactly, and 8 has a byte to spare.
    for (const std::size_t capacity : {1u, 4u, 7u, 8u}) {
        SCOPED_TRACE(capacity);
        // One byte more than the largest capacity, so that the byte at [capacity], checked below,
        // still lies inside the array.
        char copied[9];
        char child[9];
        std::memset(copied, 'X', sizeof copied);
        std::memset(child, 'X', sizeof child);
        const std::string expected = std::string("abcdef").substr(0, capacity - 1);
        ASSERT_EQ(common::xmlDocCopyText(doc.get(), v, copied, capacity), 0);
        EXPECT_EQ(std::string(copied), expected);
        ASSERT_EQ(common::xmlDocChildText(doc.get(), "v", child, capacity), 0);
        EXPECT_EQ(std::string(child), expected);
        EXPECT_EQ(child[capacity], 'X') << "wrote past the capacity";
        EXPECT_EQ(copied[capacity], 'X') << "wrote past the capacity";
    }
    // A capacity of 0 and a null destination must be refused without writing; even a terminator
    // would replace the 'X'.
    char none[1] = {'X'};
    EXPECT_EQ(common::xmlDocCopyText(doc.get(), v, none, 0), -1);
    EXPECT_EQ(common::xmlDocChildText(doc.get(), "v", none, 0), -1);
    EXPECT_EQ(none[0], 'X');
    EXPECT_EQ(common::xmlDocCopyText(doc.get(), v, nullptr, 8), -1);
    EXPECT_EQ(common::xmlDocChildText(doc.get(), "v", nullptr, 8), -1);
}

struct IntCase {
    std::string content;
    int value;
};

// Leading white space and one sign are accepted, and reading stops at the first character that is
// not a digit. "- 3" gives 0 because the digit must follow the sign directly, and "abc" gives 0,
// not -1, because the element does have text. Numbers outside the range of int end at its nearest
// limit.
const IntCase kIntCases[] = {
    {"42", 42},
    {" \t\n-17", -17},
    {"+8", 8},
    {"12abc", 12},
    {"abc", 0},
    {"- 3", 0},
    {"-1", -1},
    {"99999999999", INT_MAX},
    {"-99999999999", INT_MIN},
    {std::string(254, ' ') + "7", 7},  // the digit is the 255th character: still read
    {std::string(255, ' ') + "7", 0},  // beyond the 256-character buffer
};

TEST(XmlDoc, ChildIntReadsTheLeadingDecimalNumber) {
    for (const auto& c : kIntCases) {
        SCOPED_TRACE(c.content);
        const auto doc = parse("<n>" + c.content + "</n>");
        ASSERT_TRUE(doc);
        EXPECT_EQ(common::xmlDocChildInt(doc.get(), "n"), c.value);
        // A missing element gives -1, the same value as the content "-1" in the table, so the
        // result alone does not tell the two apart.
        EXPECT_EQ(common::xmlDocChildInt(doc.get(), "missing"), -1);
    }
}

}  // namespace
