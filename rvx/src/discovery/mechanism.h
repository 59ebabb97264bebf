// The small interface every discovery mechanism implements: a publication makes one sender
// findable, a watch reports the full list that its mechanism currently sees.
#pragma once

#include "discovery/discovery.h"
#include "discovery/record_codec.h"

#include <functional>
#include <memory>
#include <vector>

namespace rvx::discovery {

// Called from the watch's own thread with the mechanism's whole current list, unfiltered.
using ListSink = std::function<void(std::vector<SourceRecord>)>;

class Publication {
public:
    virtual ~Publication() = default;
};

class Watch {
public:
    virtual ~Watch() = default;
};

}  // namespace rvx::discovery
