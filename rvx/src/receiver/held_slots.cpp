#include "receiver/held_slots.h"

namespace rvx {

void HeldSlots::attach(std::shared_ptr<net::SharedPictureRing> ring, std::uint32_t generation,
                       std::uint64_t connection) {
    std::lock_guard lock(mutex_);
    ring_ = std::move(ring);
    generation_ = generation;
    connection_ = connection;
}

void HeldSlots::detach() {
    std::lock_guard lock(mutex_);
    ring_.reset();
}

const std::uint8_t* HeldSlots::hold(std::uint32_t slot) {
    std::lock_guard lock(mutex_);
    if (!ring_ || slot >= ring_->slots()) return nullptr;
    const std::uint8_t* data = ring_->slotData(slot);
    if (!held_.emplace(data, Held{ring_, generation_, slot}).second) return nullptr;
    return data;
}

bool HeldSlots::release(const void* data, std::optional<GiveBack>& give_back) {
    std::shared_ptr<net::SharedPictureRing> last_user;
    {
        std::lock_guard lock(mutex_);
        const auto it = held_.find(data);
        if (it == held_.end()) return false;
        // Marked in the ring once no frame holds it, so that the sender's next use of the slot
        // cannot meet this frame; a message as well only when the sender waits for one.
        const bool message = it->second.ring->giveBack(it->second.slot);
        if (message && ring_ && it->second.ring == ring_)
            give_back = GiveBack{{it->second.generation, it->second.slot}, connection_};
        // The ring is unmapped outside the lock when this was its last frame.
        last_user = std::move(it->second.ring);
        held_.erase(it);
    }
    return true;
}

}  // namespace rvx
