// HTTP GET of a small text (version files) with libcurl.
#pragma once

#include <string>

namespace common {

struct FetchResult {
    bool ok = false;        // the transfer completed
    std::string body;       // what arrived, also after a failure
    long http_status = 0;   // 0 when no response came
};

// Every fetch has a total time-out, so that a server that never answers cannot hang a window at
// start-up. Errors are printed as "curl_easy_perform() failed: %s\n" on standard error.
constexpr long kFetchTimeout_s = 5;

FetchResult httpFetch(const std::string& url, long timeout_s = kFetchTimeout_s);

}  // namespace common
