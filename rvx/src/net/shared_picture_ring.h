// A few picture slots in POSIX shared memory, through which a sender hands raw pictures to a
// receiver on the same host: the sender copies each picture once, into a slot, instead of sending
// it through loopback TCP, and the receiver's application reads it there. The sender creates the
// ring and fills free slots; the receiver hands a slot out as the captured frame and gives it back
// when the frame is freed. Which slot holds which picture travels on the connection. A slot given
// back is marked in a control page after the slots, which the sender reads when it needs a slot,
// so that giving a slot back costs no message and wakes no thread; only a sender that waits for a
// slot asks, in the same page, for a message on the connection as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rvx::net {

class SharedPictureRing {
public:
    static constexpr std::uint32_t kMaxSlots = 8;

    // A new ring of `slots` slots of at least `slot_bytes` each, its memory reserved up front so
    // that a full /dev/shm shows here and not later as a fault. Null with a reason on failure.
    static std::unique_ptr<SharedPictureRing> create(std::uint32_t slots, std::size_t slot_bytes,
                                                     std::string& error);
    // Opens a ring that a sender announced. The name, the sizes and the owner of the memory are
    // checked: only memory of this user, at least as large as announced, is mapped.
    static std::unique_ptr<SharedPictureRing> attach(const std::string& name, std::uint32_t slots,
                                                     std::size_t slot_bytes, std::string& error);
    ~SharedPictureRing();
    SharedPictureRing(const SharedPictureRing&) = delete;
    SharedPictureRing& operator=(const SharedPictureRing&) = delete;

    const std::string& name() const { return name_; }
    std::uint32_t slots() const { return slots_; }
    std::size_t slotBytes() const { return slot_bytes_; }

    // Removes the name, so that nothing else can open the ring; the mappings stay.
    void unlinkName();

    std::uint8_t* slotData(std::uint32_t slot) const;

    // Receiver: marks `slot` given back. True when the sender asks to be told on the connection.
    bool giveBack(std::uint32_t slot);
    // Sender: the slots given back since the last call, a bit each.
    std::uint32_t takeGivenBack();
    // Sender: whether slots given back are also to be told on the connection (while it waits).
    void askForMessages(bool ask);

private:
    SharedPictureRing(std::string name, std::uint32_t slots, std::size_t slot_bytes, void* base,
                      std::size_t mapped_bytes, bool owner);
    // A word of the control page, which both processes change.
    std::uint32_t& controlWord(std::size_t offset) const;

    std::string name_;
    std::uint32_t slots_;
    std::size_t slot_bytes_;
    void* base_;
    std::size_t mapped_bytes_;
    bool name_linked_;
};

}  // namespace rvx::net
