// Reading the few things the server needs from a request head, and choosing the reply's headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of the first header line named `name` (ignoring case), white space trimmed.
std::optional<std::string> headerValue(std::string_view head, std::string_view name);

// The number after the first "Content-Length: " anywhere in the head (ignoring case); negative
// numbers count as 0.
long announcedContentLength(std::string_view head);

// The first white-space delimited word after "GET " or "POST " at the start of the head.
std::string requestTarget(std::string_view head);

// Content type by the ending of the file path's last component, and whether pictures may be cached.
struct ContentType {
    const char* mimeType;
    bool cacheable;
};
ContentType contentTypeFor(std::string_view filePath);

std::string replyHeader(const ContentType& type, std::size_t bodyLength);
std::string refusalReply(int status);
