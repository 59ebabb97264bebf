// Discovery messages and addresses of any bytes, as they arrive from the network: parsing never
// fails, every record that is accepted is well-formed, and accepted records read back unchanged.
#include "discovery/net_address.h"
#include "discovery/record_codec.h"
#include "discovery/socket_io.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <string_view>

using namespace rvx::discovery;

namespace {

void checkRecord(const SourceRecord& record) {
    if (!validName(record.name) || !parseEndpoint(record.address) || record.groups.size() > kMaxGroups)
        std::abort();
    if (recordFromJson(recordToJson(record)) != record) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The bytes split into lines as a connection delivers them, each line a message.
    LineBuffer lines(4096);
    lines.append(text.data(), text.size());
    std::string line;
    while (lines.take(line) == LineBuffer::Result::Line) {
        auto message = parseMessage(line);
        if (!message) continue;
        (void)messageOp(*message);
        if (const auto* sources = messageField(*message, "sources")) {
            auto records = recordsFromJson(*sources);
            if (records.size() > kMaxSourcesPerList) std::abort();
            for (const SourceRecord& record : records) checkRecord(record);
        }
        if (auto record = recordFromJson(*message)) checkRecord(*record);
        if (auto sender = senderFromJson(*message)) {
            if (!validName(sender->name) || sender->port == 0 || sender->hosts.empty()) std::abort();
            if (senderFromJson(senderToJson(*sender)) != sender) std::abort();
        }
    }

    // The same bytes as an address text from the settings or a record.
    if (auto target = parseHostPort(text, 7960); target && (target->host.empty() || target->port == 0)) std::abort();
    if (auto endpoint = parseEndpoint(text); endpoint && formatEndpoint(endpoint->host, endpoint->port).empty())
        std::abort();
    return 0;
}
