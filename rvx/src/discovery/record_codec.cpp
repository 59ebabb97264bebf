/*
 * Translates sender and source records to and from JSON and checks what comes in. Incoming text
 * passes parseMessage first, which limits size and nesting and requires the protocol version; the
 * decoded fields then go through recordsFromJson or senderFromJson. Bad input yields nullopt, or a
 * skipped entry within a list of sources. The encoding functions check nothing and leave adding
 * "v" to their callers.
 */
#include "discovery/record_codec.h"

#include "discovery/net_address.h"

#include <nlohmann/json.hpp>

namespace rvx::discovery {
namespace {

using nlohmann::json;

// Deeply nested input costs the parser memory for nothing: reject it before parsing.
bool nestingWithinLimit(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        // Brackets inside strings do not nest, so {"name":"[[["} has depth 1. The escape flag
        // keeps a \" from ending the string too early.
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Depth counts open levels, not brackets in total: [[],[]] reaches 2. A closing
            // bracket too many is ignored rather than wrapping the unsigned counter, and is left
            // to the parser to reject.
            if (++depth > kMaxJsonDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

// The pointer leads into message and is valid only while that object lives unchanged.
const json* messageField(const json& message, const char* key) {
    if (!message.is_object()) return nullptr;
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
}

std::string messageOp(const json& message) {
    const json* op = messageField(message, "op");
    // A missing or non-text "op" reads as empty, so callers can compare without a null check.
    return op && op->is_string() ? op->get<std::string>() : std::string();
}

bool validName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    // unsigned char is needed for UTF-8: where char is signed, the byte 0xC3 would be -61, fall
    // below 0x20 and be refused as a control character.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::optional<json> parseMessage(std::string_view text) {
    if (text.size() > kMaxLineBytes || !nestingWithinLimit(text)) return std::nullopt;
    // The last argument turns exceptions off; malformed text comes back as a discarded value
    // instead.
    json message = json::parse(text.begin(), text.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    const json* version = messageField(message, "v");
    // The type is tested before get, which would throw on a text value. A version written as a
    // fraction, even 1.0, is not an integer here and is refused.
    if (!version || !version->is_number_integer() || version->get<long long>() != kProtocolVersion)
        return std::nullopt;
    return message;
}

std::optional<std::vector<std::string>> groupsFromJson(const json& value) {
    if (!value.is_array() || value.size() > kMaxGroups) return std::nullopt;
    std::vector<std::string> groups;
    for (const json& item : value) {
        if (!item.is_string()) return std::nullopt;
        const auto& group = item.get_ref<const std::string&>();
        // One bad group spoils the whole list, whereas an empty list is accepted.
        if (!validName(group) || group.size() > kMaxGroupBytes) return std::nullopt;
        groups.push_back(group);
    }
    return groups;
}

std::optional<SourceRecord> recordFromJson(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const json* name = messageField(value, "name");
    const json* address = messageField(value, "address");
    const json* groups = messageField(value, "groups");
    if (!name || !address || !groups || !name->is_string() || !address->is_string())
        return std::nullopt;
    SourceRecord record;
    record.name = name->get<std::string>();
    record.address = address->get<std::string>();
    // parseEndpoint serves only as a check; the address text is kept as received.
    if (!validName(record.name) || !parseEndpoint(record.address)) return std::nullopt;
    auto groupList = groupsFromJson(*groups);
    if (!groupList) return std::nullopt;
    record.groups = std::move(*groupList);
    return record;
}

json recordToJson(const SourceRecord& record) {
    return json{{"name", record.name}, {"address", record.address}, {"groups", record.groups}};
}

std::vector<SourceRecord> recordsFromJson(const json& array) {
    std::vector<SourceRecord> records;
    if (!array.is_array()) return records;
    for (const json& item : array) {
        // The limit counts accepted records, not items: of three items with a bad second one, two
        // are returned.
        if (records.size() >= kMaxSourcesPerList) break;
        if (auto record = recordFromJson(item)) records.push_back(std::move(*record));
    }
    return records;
}

json recordsToJson(const std::vector<SourceRecord>& records) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    json array = json::array();
    for (const SourceRecord& record : records) array.push_back(recordToJson(record));
    return array;
}

std::optional<SenderEntry> senderFromJson(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const json* name = messageField(value, "name");
    const json* port = messageField(value, "port");
    const json* hosts = messageField(value, "hosts");
    const json* groups = messageField(value, "groups");
    // The parser stores whole numbers without a sign as unsigned, so a port of -1 or 80.0 fails
    // here. The hosts share the limit set for groups.
    if (!name || !port || !hosts || !groups || !name->is_string() ||
        !port->is_number_unsigned() || !hosts->is_array() || hosts->size() > kMaxGroups)
        return std::nullopt;
    SenderEntry sender;
    sender.name = name->get<std::string>();
    if (!validName(sender.name)) return std::nullopt;
    const auto portValue = port->get<unsigned long long>();
    // Checked in the wide type before narrowing, since 65537 would otherwise turn into port 1.
    if (portValue == 0 || portValue > 65535) return std::nullopt;
    sender.port = static_cast<std::uint16_t>(portValue);
    for (const json& host : *hosts) {
        if (!host.is_string() || !isNumericHost(host.get_ref<const std::string&>()))
            return std::nullopt;
        sender.hosts.push_back(host.get<std::string>());
    }
    // localSourceRecords takes the first host without looking, so a sender must have at least one.
    if (sender.hosts.empty()) return std::nullopt;
    auto groupList = groupsFromJson(*groups);
    if (!groupList) return std::nullopt;
    sender.groups = std::move(*groupList);
    return sender;
}

json senderToJson(const SenderEntry& sender) {
    // The keys must match those senderFromJson requires. The fields LocalRecordFile adds to this
    // object are ignored there.
    return json{{"name", sender.name}, {"groups", sender.groups}, {"port", sender.port},
                {"hosts", sender.hosts}};
}

}  // namespace rvx::discovery
