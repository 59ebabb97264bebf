// The XML reader gives the documents and query results of its earlier, rescanning form, on texts
// that reach every rule: closing tags, overlapping tags, names holding "</", the table and tag
// limits, and the shapes that made the earlier reader rescan the text for every element.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml_doc_comparison.h"

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// One text for both readers; what names it in the trace of a failing comparison.
struct Document {
    const char* what;
    std::string text;
};

std::vector<Document> documents() {
    // 4095 characters is the longest tag text that still makes an element and 4096 the first that
    // is skipped, so the pair sits on both sides of the limit.
    const std::string longest(4095, 'x');
    const std::string tooLong(4096, 'y');
    // The rows with large counts sit around the limit of 2000 recorded '<'. A thousand "<p>1</p>"
    // use two each, so "<late>" is the 2001st. In the row of 1999 "<a>", the first "</a>" is the
    // 2000th '<' and closes all of them: it begins at offset 5997, so the first element's content,
    // starting at 3, is 5994 characters long.
    return {
        {"a settings document",
         "<?xml version=\"1.0\"?>\n<RVX_ACCESS><IPS>10.0.0.1,10.0.0.2</IPS><MACHINENAME>studio</MACHINENAME>"
         "<DISCOVERY>1</DISCOVERY><GROUPS></GROUPS></RVX_ACCESS>"},
        {"a joystick profile",
         "<profile><axis><name>pan</name><speed>-17</speed></axis><axis><name>tilt</name><speed>+8</speed>"
         "</axis><button id=\"1\"/><button id=\"2\" /></profile>"},
        {"same-name descendants end their ancestor", "<a>x<a>y<a>z</a></a></a><a>w</a>"},
        {"no closing tag", "<a>text<b>more"},
        {"closing tag before the start tag", "</a><a>text</a>"},
        {"closing tags with spaces or attributes", "<a>x</a ><a>y</a b><a>z</a>"},
        {"empty names", "<>1</><  >2</>< x>3</>"},
        {"self-closing forms", "<a/><b /><c x=\"/\"/><d/ ><e>/</e></>"},
        {"tags running to the next '>'", "<a\n<b>x</a\n<b><<c>>y</<c>"},
        {"names holding closing markup", "<a</a>1</a</a></a><x</y>2</y></x</y>"},
        {"nested closing markup in one stretch", "<a</a</a>q</a</a</a></a</a></a>"},
        {"markup that is not an element", "<!-- <a> --><?pi <b>?><!DOCTYPE x><c>1</c></c>"},
        {"a stray '<' in text", "<a>1 < 2 and 3 > 2</a><b>< </b>"},
        {"a '<' that never closes", "<a>1</a><b"},
        {"only '<'", std::string(50, '<')},
        {"only '>' after one '<'", "<" + std::string(50, '>')},
        {"tabs and line breaks in names", "<a\tb>x</a\tb><c\nd>y</c\nd>"},
        {"entities stay raw", "<a>&lt;b&gt;&amp;</a>"},
        {"the longest tag and one too long",
         "<" + longest + ">1</" + longest + "><" + tooLong + ">2</" + tooLong + "><z>3</z>"},
        {"a name as long as the tag limit holding \"</\"", "<" + std::string(4000, '<') + "/x>1</" + std::string(4000, '<') + "/x>"},
        {"the 2000 recorded '<'", repeated("<p>1</p>", 1000) + "<late>2</late>"},
        {"2000 self-closing and one late", repeated("<e/>", 2000) + "<late/>"},
        {"elements without closing tags, then closing tags beyond the recorded '<'",
         repeated("<a>", 1999) + repeated("</a>", 3000)},
        {"many '<' without a '>'", repeated("<", 3000) + "x>" + repeated("</x>", 5)},
        {"distinct names closed in reverse order",
         [] {
             // The first name opened is closed last, so "n0" encloses all the others and its
             // closing tag is the farthest away. Names such as "n1" and "n10" share a start, so a
             // closing tag must match to its end. The 1000 tags stay below the limit of recorded
             // '<'.
             std::string text;
             for (int i = 0; i < 500; ++i) text += "<n" + std::to_string(i) + ">";
             for (int i = 499; i >= 0; --i) text += "</n" + std::to_string(i) + ">";
             return text;
         }()},
        {"numbers for the integer reading", "<n> \t-42abc</n><m>99999999999</m><k>-</k><j>" + std::string(300, '7') + "</j>"},
    };
}

TEST(XmlDocDifferential, EveryDocumentAndQueryMatchesTheEarlierReader) {
    for (const auto& document : documents()) {
        SCOPED_TRACE(document.what);
        // An empty string means agreement. A mismatch does not end the loop, so the other
        // documents are still compared.
        EXPECT_EQ(xml_doc_comparison::firstDifference(document.text), "");
    }
}

// Random texts over the characters that matter to the reader, in short runs that often form tags.
TEST(XmlDocDifferential, RandomMarkupMatchesTheEarlierReader) {
    const std::string pieces[] = {"<", ">", "</", "/>", "a", "b", " ", "/", "!", "?", "<a>", "</a>", "<b>", "</b>", "\n"};
    // The fixed seed gives the same 2000 texts on every run, so a failure can be repeated.
    unsigned state = 12345;
    // A linear congruential generator that relies on unsigned wrap-around. The low bits of such a
    // generator repeat after few steps, so only the bits from 16 up are used.
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // One to 60 pieces. A text that ends up without any '<' is still a valid round: the
        // reference gives no document, and the other reader must not either.
        const unsigned length = 1 + next() % 60;
        for (unsigned i = 0; i < length; ++i) text += pieces[next() % std::size(pieces)];
        const std::string difference = xml_doc_comparison::firstDifference(text);
        ASSERT_EQ(difference, "") << "text: " << text;
    }
}

}  // namespace
