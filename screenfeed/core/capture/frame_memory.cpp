#include "capture/frame_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace screenfeed {

FrameMemory allocateFrameMemory(std::size_t bytes) {
    FrameMemory memory(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
    if (!memory) return memory;
    // Advice only: the kernel takes the whole pages inside the block and ignores it where it has none.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(memory.get()) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(memory.get()) + bytes) / page * page;
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    return memory;
}

}  // namespace screenfeed
