/*
 * Looks up a source by polling a finder until a name matches or the time runs out. Each poll hands
 * the current list to match, whose result of 1, 0 or -1 decides whether to stop and which error
 * text is given. The match is copied into strings, so it outlives the finder.
 */
#include "source_lookup.h"

#include "RVXlib.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace rvxprobe {
namespace {

std::string lower(std::string text) {
    // unsigned char matters: tolower is undefined for the negative values a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// 1: found, 0: not yet, -1: ambiguous.
int match(const RVXlib_source_t* sources, uint32_t count, const std::string& wanted, FoundSource& found) {
    // The whole list is searched for the exact name first, so "CAM 1" is found even when "CAM 10"
    // is also there.
    for (uint32_t i = 0; i < count; ++i) {
        if (wanted == sources[i].p_rvx_name) {
            found = {sources[i].p_rvx_name, sources[i].p_url_address};
            return 1;
        }
    }
    std::vector<uint32_t> partial;
    for (uint32_t i = 0; i < count; ++i) {
        if (lower(sources[i].p_rvx_name).find(lower(wanted)) != std::string::npos) partial.push_back(i);
    }
    if (partial.size() > 1) return -1;
    if (partial.empty()) return 0;
    found = {sources[partial[0]].p_rvx_name, sources[partial[0]].p_url_address};
    return 1;
}

}  // namespace

bool findSource(const std::string& wanted, const std::string& extra_addresses, int timeout_ms, FoundSource& found,
                std::string& error) {
    const RVXlib_find_create_t settings{true, nullptr, extra_addresses.empty() ? nullptr : extra_addresses.c_str()};
    RVXlib_find_instance_t finder = RVXlib_find_create_v2(&settings);
    if (!finder) {
        error = "cannot create a finder";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int result = 0;
    for (;;) {
        uint32_t count = 0;
        const RVXlib_source_t* sources = RVXlib_find_get_current_sources(finder, &count);
        result = match(sources, count, wanted, found);
        // Several partial matches do not end the search, since the exact name may still turn up.
        // The list is checked at least once, even with a timeout of 0.
        if (result == 1 || std::chrono::steady_clock::now() >= deadline) break;
        RVXlib_find_wait_for_sources(finder, 200);
    }
    RVXlib_find_destroy(finder);
    if (result == -1) error = "\"" + wanted + "\" matches several sources; give the full name";
    if (result == 0) error = "no source named \"" + wanted + "\"";
    return result == 1;
}

}  // namespace rvxprobe
