// The XML reader's parse time on texts of 1, 2, 4 and 8 times a base size, beside the earlier
// reader's (which searched the text again for every element). Each text repeats a piece, so the
// number of elements grows with the size up to the 2000 recorded '<' at 8 times: linear work shows
// as times that double with the size, the earlier reader's grow four times a doubling. Prints
// figures, fails on none.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../../tests/common/xml_doc_reference.h"
#include "common/xml_doc.h"

namespace {

constexpr int kBasePieces = 250;  // 8 times that is the 2000 recorded '<'
constexpr std::size_t kPieceSize = 64;
constexpr int kRuns = 7;

struct Shape {
    const char* name;
    std::string (*make)(int pieces);
};

std::string filler(std::size_t size) { return std::string(size, 'x'); }

std::string repeated(const std::string& piece, int pieces) {
    std::string text;
    for (int i = 0; i < pieces; ++i) text += piece;
    return text;
}

// A settings document of many values, each closed at once: both readers are linear.
std::string closedValues(int pieces) {
    return "<RVX_ACCESS>" + repeated("<IPS>" + filler(kPieceSize - 11) + "</IPS>", pieces / 2) + "</RVX_ACCESS>";
}

// Start tags never closed: each of them searched the rest of the text for its closing tag.
std::string unclosedElements(int pieces) { return repeated("<item>" + filler(kPieceSize - 6), pieces); }

// '<' with no '>' after them: each of them searched the rest of the text for its '>'.
std::string lessThanSignsWithoutEnd(int pieces) { return repeated("<" + filler(kPieceSize - 1), pieces); }

// Distinct elements closed only after all of them, in reverse order.
std::string closedAtTheEnd(int pieces) {
    std::string text;
    for (int i = 0; i < pieces / 2; ++i) text += "<n" + std::to_string(i) + ">" + filler(kPieceSize - 12);
    for (int i = pieces / 2 - 1; i >= 0; --i) text += "</n" + std::to_string(i) + ">";
    return text;
}

const Shape kShapes[] = {
    {"values closed at once", closedValues},
    {"unclosed elements", unclosedElements},
    {"'<' without a '>'", lessThanSignsWithoutEnd},
    {"distinct elements closed at the end", closedAtTheEnd},
};

template <typename Parse>
double medianMs(Parse parse) {
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        parse();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    std::printf("XML parse, median of %d runs, ms (and the multiple of the 1x time)\n", kRuns);
    for (const auto& shape : kShapes) {
        std::printf("\n%s\n  %-5s %-9s %-20s %-20s\n", shape.name, "size", "bytes", "reader", "earlier reader");
        double baseMs = 0;
        double baseEarlierMs = 0;
        for (const int factor : {1, 2, 4, 8}) {
            const std::string text = shape.make(kBasePieces * factor);
            const double ms = medianMs([&] { common::xmlDocFree(common::xmlDocParse(text.c_str())); });
            const double earlierMs =
                medianMs([&] { xml_doc_reference::xmlDocFree(xml_doc_reference::xmlDocParse(text.c_str())); });
            if (factor == 1) {
                baseMs = ms;
                baseEarlierMs = earlierMs;
            }
            char reader[32];
            char earlier[32];
            std::snprintf(reader, sizeof reader, "%.3f (%.1fx)", ms, ms / baseMs);
            std::snprintf(earlier, sizeof earlier, "%.3f (%.1fx)", earlierMs, earlierMs / baseEarlierMs);
            std::printf("  %dx    %-9zu %-20s %-20s\n", factor, text.size(), reader, earlier);
        }
    }
    return 0;
}
