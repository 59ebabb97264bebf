// A FIFO of items of a few kinds, each kind with its own limit: a push beyond the limit removes
// the oldest item of that kind, so that a consumer that falls behind loses its oldest frames
// and memory stays bounded. Not locked: the owner holds its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace rvx {

template <typename Item, std::size_t Kinds>
class KindQueue {
public:
    explicit KindQueue(std::array<std::size_t, Kinds> limits) : limits_(limits) {}

    // Appends the item; returns the item it pushed out, if any.
    std::optional<Item> push(std::size_t kind, Item item) {
        std::optional<Item> dropped;
        if (pending_[kind] >= limits_[kind]) {
            for (auto it = items_.begin(); it != items_.end(); ++it) {
                if (it->first == kind) {
                    dropped = std::move(it->second);
                    items_.erase(it);
                    --pending_[kind];
                    break;
                }
            }
        }
        items_.emplace_back(kind, std::move(item));
        ++pending_[kind];
        return dropped;
    }

    // The oldest item and its kind.
    std::pair<std::size_t, Item> pop() {
        auto front = std::move(items_.front());
        items_.pop_front();
        --pending_[front.first];
        return front;
    }

    bool empty() const { return items_.empty(); }
    std::size_t pending(std::size_t kind) const { return pending_[kind]; }

    template <typename F>
    void drain(F&& f) {
        while (!empty()) f(pop().second);
    }

private:
    std::array<std::size_t, Kinds> limits_;
    std::array<std::size_t, Kinds> pending_{};
    std::deque<std::pair<std::size_t, Item>> items_;
};

}  // namespace rvx
