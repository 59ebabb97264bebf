// Captured frames that point into a sender's shared ring. A raw picture from a sender on this
// host is handed to the application where it lies, in its slot; the slot goes back to the sender
// when the application frees the frame (or when the receiver converts, weaves or drops it). Each
// frame keeps its ring mapped, so that a frame held past the end of its connection, or past a
// ring that a larger picture replaced, stays readable until it is freed.
//
// Threads: the network thread attaches rings and holds slots; any thread frees frames.
#pragma once

#include "net/shared_picture_ring.h"
#include "wire/messages.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace rvx {

class HeldSlots {
public:
    // The slot to give back, and the connection it belongs to.
    struct GiveBack {
        wire::SharedSlot slot;
        std::uint64_t connection = 0;
    };

    // The ring that connection `connection` now carries pictures through.
    void attach(std::shared_ptr<net::SharedPictureRing> ring, std::uint32_t generation, std::uint64_t connection);
    // The connection has ended: frames freed from now on give nothing back.
    void detach();

    // The picture in `slot` of the attached ring, now held by a frame; null when that slot is
    // held already (a sender that reuses a slot before it was given back).
    const std::uint8_t* hold(std::uint32_t slot);
    // Forgets the frame whose picture is `data` and gives its slot back in the ring. False when
    // `data` is not a slot's; otherwise `give_back` names the slot to tell the sender of on the
    // connection, when its ring is still attached and the sender asked for that.
    bool release(const void* data, std::optional<GiveBack>& give_back);

private:
    struct Held {
        std::shared_ptr<net::SharedPictureRing> ring;
        std::uint32_t generation = 0;
        std::uint32_t slot = 0;
    };

    std::mutex mutex_;
    std::shared_ptr<net::SharedPictureRing> ring_;
    std::uint32_t generation_ = 0;
    std::uint64_t connection_ = 0;
    std::unordered_map<const void*, Held> held_;
};

}  // namespace rvx
