// The JSON forms of source records shared by every discovery mechanism, and the limits that keep
// records from the network small.
#pragma once

#include "discovery/discovery.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rvx::discovery {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::size_t kMaxNameBytes = 250;  // fits a DNS-SD TXT entry with its key
inline constexpr std::size_t kMaxGroupBytes = 64;
inline constexpr std::size_t kMaxGroups = 32;
inline constexpr std::size_t kMaxSourcesPerList = 1024;
inline constexpr std::size_t kMaxLineBytes = 4 << 20;  // a full list of the largest records fits
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024;  // any single request or registration
inline constexpr std::size_t kMaxJsonDepth = 8;

// A sender as its own host knows it: the port it listens on and the addresses it listens on
// ("0.0.0.0" standing for every address of the host).
struct SenderEntry {
    std::string name;
    std::vector<std::string> groups;
    std::uint16_t port = 0;
    std::vector<std::string> hosts;

    bool operator==(const SenderEntry&) const = default;
};

// Parses one JSON message; nothing for text that is not a JSON object of our version, is nested
// deeper than kMaxJsonDepth or is longer than kMaxLineBytes.
std::optional<nlohmann::json> parseMessage(std::string_view text);

// The "op" text of a message, empty when it has none or one of another type.
std::string messageOp(const nlohmann::json& message);
// A member of a message object; null when absent.
const nlohmann::json* messageField(const nlohmann::json& message, const char* key);

// A field-by-field check of a source record; nothing when any field is missing, too long or
// malformed.
std::optional<SourceRecord> recordFromJson(const nlohmann::json& value);
nlohmann::json recordToJson(const SourceRecord& record);

// The records of a "sources" array; bad records are dropped, at most kMaxSourcesPerList kept.
std::vector<SourceRecord> recordsFromJson(const nlohmann::json& array);
nlohmann::json recordsToJson(const std::vector<SourceRecord>& records);

std::optional<SenderEntry> senderFromJson(const nlohmann::json& value);
nlohmann::json senderToJson(const SenderEntry& sender);

// The groups of a record: an array of non-empty texts within the limits, or nothing.
std::optional<std::vector<std::string>> groupsFromJson(const nlohmann::json& value);
bool validName(std::string_view name);

}  // namespace rvx::discovery
