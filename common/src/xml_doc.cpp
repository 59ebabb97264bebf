#include "common/xml_doc.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <unordered_map>

namespace common {
namespace {

constexpr std::size_t kIntBufferSize = 256;

// A polynomial hash modulo 2^61 - 1, taken from a text's last character to its first, so that a scan
// running backwards from a '>' extends it by one character a step. The base is drawn once a process:
// hashes only pick the candidates, every match is confirmed on the text itself, so results never
// depend on it, and no text can be made up in advance to collide.
class BackwardHash {
public:
    BackwardHash() : base_(processBase()) {}

    std::uint64_t prepend(std::uint64_t hash, char c) const {
        const Wide product = static_cast<Wide>(hash) * base_;
        std::uint64_t folded = static_cast<std::uint64_t>(product & kModulus) + static_cast<std::uint64_t>(product >> 61);
        folded += static_cast<unsigned char>(c) + 1u;
        while (folded >= kModulus) folded -= kModulus;
        return folded;
    }

    std::uint64_t of(std::string_view text) const {
        std::uint64_t hash = 0;
        for (auto at = text.rbegin(); at != text.rend(); ++at) hash = prepend(hash, *at);
        return hash;
    }

private:
    __extension__ typedef unsigned __int128 Wide;  // GCC and clang both have it; the product needs 122 bits
    static constexpr std::uint64_t kModulus = (std::uint64_t{1} << 61) - 1;

    static std::uint64_t processBase() {
        static const std::uint64_t chosen = [] {
            std::random_device device;
            const std::uint64_t drawn = (std::uint64_t{device()} << 32) | device();
            return 256 + drawn % (kModulus - 512);
        }();
        return chosen;
    }

    std::uint64_t base_;
};

// Elements that are not self-closing wait here for the first "</name>" after their start tag. A
// closing tag "</x>" can only match the name x, since no name holds a '>'; so one forward pass over
// the text, looking at each "</" once, finds every element's closing tag.
class ClosingTagMatcher {
public:
    explicit ClosingTagMatcher(XmlDoc& doc) : doc_(doc), text_(doc.text) {
        groupsByHash_.reserve(static_cast<std::size_t>(doc.elementCount));
        for (int i = 0; i < doc.elementCount; ++i) {
            const XmlElement& element = doc.elements[static_cast<std::size_t>(i)];
            if (!element.selfClosing) wait(i, element.name);
        }
    }

    void run() {
        std::vector<Candidate> candidates;
        std::size_t segmentStart = 0;
        for (std::size_t gt = text_.find('>'); gt != std::string_view::npos && waiting_ > 0;
             segmentStart = gt + 1, gt = text_.find('>', segmentStart)) {
            collectCandidates(segmentStart, gt, candidates);
            for (auto at = candidates.rbegin(); at != candidates.rend() && waiting_ > 0; ++at) match(*at);
        }
    }

private:
    struct Candidate {
        std::size_t at;      // the '<' of "</"
        std::size_t length;  // characters between "</" and the '>'
        std::uint64_t hash;
    };

    struct NameGroup {
        std::string_view name;
        std::vector<int> elements;  // document order, so their '>' positions never decrease
        std::size_t next = 0;       // the first of them still without a closing tag
    };

    void wait(int index, std::string_view name) {
        auto& groups = groupsByHash_[hash_.of(name)];
        auto group = std::find_if(groups.begin(), groups.end(), [name](const NameGroup& g) { return g.name == name; });
        if (group == groups.end()) group = groups.insert(groups.end(), NameGroup{name, {}, 0});
        group->elements.push_back(index);
        longestName_ = std::max(longestName_, name.size());
        ++waiting_;
    }

    // The "</" of one stretch of text between two '>' whose name part, up to the second '>', could
    // be a waiting name: at most the longest name back from that '>'. Hashed from the '>' backwards
    // as far as the farthest of them, each character once, so each candidate's hash costs one step.
    void collectCandidates(std::size_t segmentStart, std::size_t gt, std::vector<Candidate>& candidates) const {
        candidates.clear();
        const std::size_t reach = std::min(gt - segmentStart, longestName_ + 2);
        for (std::size_t length = 0; length + 2 <= reach; ++length) {
            const std::size_t nameStart = gt - length;
            if (text_[nameStart - 2] == '<' && text_[nameStart - 1] == '/') candidates.push_back({nameStart - 2, length, 0});
        }
        std::uint64_t hash = 0;
        std::size_t hashed = 0;
        for (Candidate& candidate : candidates) {
            for (; hashed < candidate.length; ++hashed) hash = hash_.prepend(hash, text_[gt - hashed - 1]);
            candidate.hash = hash;
        }
    }

    void match(const Candidate& candidate) {
        const auto found = groupsByHash_.find(candidate.hash);
        if (found == groupsByHash_.end()) return;
        for (NameGroup& group : found->second) {
            if (group.name.size() != candidate.length || group.next == group.elements.size()) continue;
            if (startTagEnd(group.elements[group.next]) >= candidate.at) continue;
            if (text_.compare(candidate.at + 2, candidate.length, group.name) != 0) continue;
            for (; group.next < group.elements.size() && startTagEnd(group.elements[group.next]) < candidate.at;
                 ++group.next) {
                XmlElement& element = doc_.elements[static_cast<std::size_t>(group.elements[group.next])];
                element.contentLength = static_cast<int>(candidate.at) - element.contentStart;
                --waiting_;
            }
        }
    }

    std::size_t startTagEnd(int index) const {
        return static_cast<std::size_t>(doc_.elements[static_cast<std::size_t>(index)].contentStart) - 1;
    }

    XmlDoc& doc_;
    std::string_view text_;
    BackwardHash hash_;
    std::unordered_map<std::uint64_t, std::vector<NameGroup>> groupsByHash_;
    std::size_t longestName_ = 0;
    std::size_t waiting_ = 0;
};

bool beginsAnElement(std::string_view tag) {
    return tag.empty() || (tag.front() != '!' && tag.front() != '/' && tag.front() != '?');
}

// Fills the next record from the tag text between `lt` and `gt`. The content of an element that is
// not self-closing starts after its '>' and stays empty until its closing tag is found.
void indexElement(XmlDoc& doc, std::size_t lt, std::size_t gt) {
    const std::string_view text = doc.text;
    std::string_view tag = text.substr(lt + 1, gt - lt - 1);
    XmlElement& element = doc.elements[static_cast<std::size_t>(doc.elementCount)];
    if (!tag.empty() && tag.back() == '/') {
        element.selfClosing = true;
        tag.remove_suffix(1);
    }
    element.name = tag.substr(0, tag.find(' '));
    element.contentStart = static_cast<int>(element.selfClosing ? lt : gt + 1);
    element.contentLength = 0;
    element.index = doc.elementCount;
    ++doc.elementCount;
}

void buildIndex(XmlDoc& doc, const std::vector<std::size_t>& starts) {
    const std::string_view text = doc.text;
    std::size_t gt = 0;
    for (const std::size_t lt : starts) {
        // The '>' found for an earlier '<' is the first one after every '<' up to it.
        if (gt <= lt) gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos) break;  // no '>' after this '<', so none after the later ones
        const std::string_view tag = text.substr(lt + 1, gt - lt - 1);
        if (tag.size() > static_cast<std::size_t>(kXmlMaxTagLength) || !beginsAnElement(tag)) continue;
        indexElement(doc, lt, gt);
    }
    ClosingTagMatcher(doc).run();
}

bool usable(const XmlDoc* doc) { return doc != nullptr && doc->status == 1; }

const XmlElement* elementAt(const XmlDoc* doc, int index) {
    if (!usable(doc) || index < 0 || index >= doc->elementCount) return nullptr;
    return &doc->elements[static_cast<std::size_t>(index)];
}

std::string_view contentOf(const XmlDoc& doc, const XmlElement& element) {
    return std::string_view(doc.text).substr(static_cast<std::size_t>(element.contentStart),
                                             static_cast<std::size_t>(element.contentLength));
}

// The element's content as the queries give it: nothing for an index outside the table, and for
// empty content in the stream monitor build.
std::optional<std::string_view> queriedContent(const XmlDoc* doc, int index) {
    const XmlElement* element = elementAt(doc, index);
    if (element == nullptr) return std::nullopt;
    if (element->contentLength == 0 && doc->build == XmlBuild::StreamMonitor) return std::nullopt;
    return contentOf(*doc, *element);
}

void copyTerminated(std::string_view from, char* destination, std::size_t capacity) {
    const std::size_t length = std::min(from.size(), capacity - 1);
    std::memcpy(destination, from.data(), length);
    destination[length] = '\0';
}

}  // namespace

XmlDoc* xmlDocParse(const char* text, XmlBuild build) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    const std::string_view source(text);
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
    const std::string_view wanted(name);
    const auto filled = doc->elements.begin() + doc->elementCount;
    return static_cast<int>(std::count_if(doc->elements.begin(), filled,
                                          [wanted](const XmlElement& element) { return element.name == wanted; }));
}

int xmlDocFind(const XmlDoc* doc, const char* name, int n) {
    if (!usable(doc) || name == nullptr || n < 0) return -1;
    const std::string_view wanted(name);
    for (int i = 0; i < doc->elementCount; ++i) {
        const XmlElement& element = doc->elements[static_cast<std::size_t>(i)];
        if (element.name == wanted && n-- == 0) return element.index;
    }
    return -1;
}

std::optional<std::string> xmlDocText(const XmlDoc* doc, int index) {
    const auto content = queriedContent(doc, index);
    if (!content) return std::nullopt;
    return std::string(*content);
}

int xmlDocCopyText(const XmlDoc* doc, int index, char* destination, std::size_t capacity) {
    if (destination == nullptr || capacity == 0 || !usable(doc) || doc->build != XmlBuild::StreamMonitor) {
        return -1;
    }
    std::memset(destination, 0, capacity);
    const XmlElement* element = elementAt(doc, index);
    if (element == nullptr) return -1;
    copyTerminated(contentOf(*doc, *element), destination, capacity);
    return 0;
}

int xmlDocChildText(const XmlDoc* doc, const char* name, char* destination, std::size_t capacity) {
    if (!usable(doc) || name == nullptr || destination == nullptr || capacity == 0) return -1;
    if (doc->build == XmlBuild::StreamMonitor) std::memset(destination, 0, capacity);
    const auto content = queriedContent(doc, xmlDocFind(doc, name, 0));
    if (!content) return -1;
    copyTerminated(*content, destination, capacity);
    return 0;
}

int xmlDocChildInt(const XmlDoc* doc, const char* name) {
    char buffer[kIntBufferSize];
    if (xmlDocChildText(doc, name, buffer, sizeof buffer) != 0) return -1;
    const long value = std::strtol(buffer, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace common
