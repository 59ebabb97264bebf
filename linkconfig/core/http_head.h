// What the server's replies say about their bodies, and the announced length of a request body.
#pragma once

#include <optional>
#include <string_view>

namespace linkconfig {

// Content type by the ending of a file's last path component, and whether pictures may be cached.
struct ContentType {
    const char* mimeType;
    bool cacheable;
};
inline constexpr ContentType kPageType = {"text/html", false};
inline constexpr ContentType kSettingsDocumentType = {"text/xml", false};
ContentType contentTypeFor(std::string_view filePath);

// A Content-Length value: decimal digits only, else none.
std::optional<long long> parseContentLength(std::string_view value);

// The short text and reason phrase of a refusal ("Forbidden" for 403, and so on).
const char* reasonPhrase(int status);

}  // namespace linkconfig
