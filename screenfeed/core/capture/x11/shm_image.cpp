/*
 * Reads pictures through one shared memory segment that is replaced only when a larger one is
 * needed. read checks the size, has reserve provide the memory, then waits for the server to fill
 * it.
 */
#include "capture/x11/shm_image.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include "capture/x11/xcb_connection.h"

namespace screenfeed::x11 {

ShmImage::~ShmImage() { release(); }

void ShmImage::release() {
    if (!pixels_) return;
    xcb_shm_detach(connection_, segment_);
    // Without the flush the detach could sit in xcb's buffer and the server would keep the old
    // segment alive.
    xcb_flush(connection_);
    ::shmdt(pixels_);
    pixels_ = nullptr;
    size_ = 0;
}

bool ShmImage::reserve(std::size_t bytes) {
    if (bytes <= size_) return true;
    // The old segment goes first, so a failure below leaves the object empty and the next read
    // tries afresh.
    release();
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = ::shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const std::uint32_t segment = xcb_generate_id(connection_);
    // The checked request waits for the server's verdict; the id may be marked for removal only
    // after that.
    const auto error = takeReply(xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, id, 0)));
    // Once the server has attached it, the segment goes away with the last of us to detach.
    ::shmctl(id, IPC_RMID, nullptr);
    if (error) {
        ::shmdt(memory);
        return false;
    }
    pixels_ = static_cast<std::uint8_t*>(memory);
    size_ = bytes;
    segment_ = segment;
    return true;
}

bool ShmImage::read(xcb_drawable_t drawable, const PixelRect& area) {
    // The upper bound also keeps the byte count within 32 bits: 32767 * 32767 * 4 is 4294705156,
    // just under 2^32.
    if (area.width <= 0 || area.height <= 0 || area.width > 0x7fff || area.height > 0x7fff) return false;
    if (!reserve(static_cast<std::size_t>(area.width) * area.height * 4)) return false;
    const auto reply = takeReply(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, drawable, static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                          static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        nullptr));
    // The size check rejects packed 3-byte pixels: 100x100 would give 30000 bytes, not 40000.
    return reply && reply->depth >= 24 && reply->size >= static_cast<std::uint32_t>(area.width) * area.height * 4;
}

}  // namespace screenfeed::x11
