#include "http_head.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

std::optional<std::string> headerValue(std::string_view head, std::string_view name) {
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos) {
        lineStart += 2;
        const std::size_t lineEnd = std::min(head.find("\r\n", lineStart), head.size());
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(trimmed(line.substr(0, colon)), name))
            return std::string(trimmed(line.substr(colon + 1)));
        lineStart = lineEnd < head.size() ? lineEnd : std::string_view::npos;
    }
    return std::nullopt;
}

long announcedContentLength(std::string_view head) {
    static constexpr std::string_view kName = "Content-Length: ";
    for (std::size_t i = 0; i + kName.size() <= head.size(); ++i) {
        if (!equalsIgnoringCase(head.substr(i, kName.size()), kName)) continue;
        const std::string number(head.substr(i + kName.size(), 20));
        const long length = std::strtol(number.c_str(), nullptr, 10);
        return length < 0 ? 0 : length;
    }
    return 0;
}

std::string requestTarget(std::string_view head) {
    std::size_t start;
    if (head.starts_with("GET ")) start = 4;
    else if (head.starts_with("POST ")) start = 5;
    else return {};
    while (start < head.size() && std::isspace(static_cast<unsigned char>(head[start]))) ++start;
    std::size_t end = start;
    while (end < head.size() && !std::isspace(static_cast<unsigned char>(head[end]))) ++end;
    return std::string(head.substr(start, end - start));
}

ContentType contentTypeFor(std::string_view filePath) {
    static constexpr struct {
        std::string_view ending;
        ContentType type;
    } kTypes[] = {
        {".gif", {"image/gif", true}},         {".jpg", {"image/jpeg", true}},
        {".png", {"image/png", true}},         {".css", {"text/css", false}},
        {".js", {"text/javascript", false}},   {".zip", {"application/zip", false}},
        {".xml", {"text/xml", false}},         {".txt", {"text/plain", false}},
    };
    static constexpr ContentType kPage = {"text/html", false};
    if (filePath.size() > 255) return kPage;
    const std::size_t slash = filePath.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? filePath : filePath.substr(slash + 1);
    for (const auto& entry : kTypes)
        if (endsWith(name, entry.ending)) return entry.type;
    return kPage;
}

std::string replyHeader(const ContentType& type, std::size_t bodyLength) {
    char header[512];
    std::snprintf(header, sizeof header,
                  type.cacheable ? "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Type: %s\r\n"
                                   "Content-Length: %d\r\nConnection: close\r\n\r\n"
                                 : "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n"
                                   "Connection: close\r\n\r\n",
                  type.mimeType, static_cast<int>(bodyLength));
    return header;
}

std::string refusalReply(int status) {
    const char* reason = status == 403 ? "Forbidden" : "Payload Too Large";
    char reply[256];
    std::snprintf(reply, sizeof reply,
                  "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s\n",
                  status, reason, static_cast<int>(std::string_view(reason).size() + 1), reason);
    return reply;
}
