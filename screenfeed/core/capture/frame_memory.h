// Memory for whole pictures: zeroed, mapped page by page as it is written, and backed by huge
// pages where the kernel has them. A pass over a 4K picture touches thousands of 4 KiB pages; with
// huge pages the walk over them stops costing as much as the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace screenfeed {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

using FrameMemory = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// `bytes` zeroed bytes, or null when there is not that much memory.
FrameMemory allocateFrameMemory(std::size_t bytes);

}  // namespace screenfeed
