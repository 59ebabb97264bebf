/*
 * Keeps the process-wide configuration and the finders' extra addresses under one mutex, and holds
 * the text helpers that the C entry points share. The configuration is loaded on first demand and
 * handed out as copies; RVXlib_destroy drops it together with the addresses, so the next use loads
 * it again.
 */
#include "RVXlib.h"
#include "api/library_state.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace rvx {
namespace {

std::mutex config_mutex;
std::optional<Config> config;
std::vector<std::string> finder_addresses;

}  // namespace

Config libraryConfig() {
    std::lock_guard lock(config_mutex);
    // Loading under the lock keeps two first callers from both loading.
    if (!config) config = loadConfig();
    return *config;
}

void forgetLibraryConfig() {
    std::lock_guard lock(config_mutex);
    config.reset();
    finder_addresses.clear();
}

void rememberFinderAddresses(const std::vector<std::string>& addresses) {
    std::lock_guard lock(config_mutex);
    for (const std::string& address : addresses)
        if (std::find(finder_addresses.begin(), finder_addresses.end(), address) == finder_addresses.end())
            finder_addresses.push_back(address);
}

std::vector<std::string> finderAddresses() {
    std::lock_guard lock(config_mutex);
    return finder_addresses;
}

std::string_view metadataText(const char* data, int length) {
    if (!data) return {};
    if (length <= 0) return data;
    // Stops at a zero inside the length, so "<a/>" gives the same four characters with length 4 or
    // 5.
    return {data, strnlen(data, static_cast<std::size_t>(length))};
}

std::vector<std::string> splitList(const char* text) {
    std::vector<std::string> items;
    if (!text) return items;
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // Without a further comma this takes the whole rest. "a, ,b " gives "a" and "b".
        auto item = rest.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (!item.empty()) items.emplace_back(item);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return items;
}

}  // namespace rvx

extern "C" {

bool RVXlib_initialize(void) {
    if (!RVXlib_is_supported_CPU()) return false;
    // Called for its side effect of loading the configuration now; the copy is discarded.
    rvx::libraryConfig();
    return true;
}

void RVXlib_destroy(void) { rvx::forgetLibraryConfig(); }

const char* RVXlib_version(void) { return "librvx " RVX_TOOLS_VERSION " (protocol 1)"; }

bool RVXlib_is_supported_CPU(void) {
#if defined(__x86_64__)
    return __builtin_cpu_supports("sse2");
#else
    return true;
#endif
}

}  // extern "C"
