/*
 * Downloads a web address into memory with libcurl, blocking until the transfer ends or times out.
 * libcurl passes each piece to appendToBody(), which extends the result's body. After a failure
 * the body may hold part of the data, so callers must look at `ok` first.
 */
#include "common/http_fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <new>

namespace common {
namespace {

std::size_t appendToBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    // An exception must not pass through libcurl's C code. Returning fewer bytes than were offered
    // makes libcurl end the transfer with a write error.
    try {
        body->append(data, bytes);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "not enough memory (realloc returned NULL)\n");
        return 0;  // ends the transfer
    }
    return bytes;
}

}  // namespace

FetchResult httpFetch(const std::string& url, long timeout_s) {
    FetchResult result;
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        std::fprintf(stderr, "curl_easy_init() failed\n");
        curl_global_cleanup();
        return result;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    // Limits the whole transfer, connecting included; 0 would mean no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
    // Keeps libcurl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A server error page is not a version text.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Only web addresses: a setting must not turn the fetch into a file read or another protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(code));
    } else {
        // Only statuses of 400 and above become errors, and redirects are not followed, so a 3xx
        // answer also counts as ok.
        result.ok = true;
    }
    // Has to be read before the handle is freed.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.http_status);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return result;
}

}  // namespace common
