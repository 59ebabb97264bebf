#include "net/shared_picture_ring.h"

#include "picture/picture.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvx::net {
namespace {

// Each slot starts on a page.
constexpr std::size_t kPage = 4096;
constexpr std::string_view kNamePrefix = "/rvx-";
// The largest picture at 4 bytes a pixel.
constexpr std::size_t kMaxSlotBytes = static_cast<std::size_t>(kMaxPictureWidth) * kMaxPictureHeight * 4;

std::size_t roundToPage(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// After the slots, one page of control words: at kGivenBackOffset a bit for each slot that the
// receiver gave back, at kAskOffset non-zero while the sender wants a message for each as well.
constexpr std::size_t kControlBytes = kPage;
constexpr std::size_t kGivenBackOffset = 0;
constexpr std::size_t kAskOffset = 64;

std::size_t ringBytes(std::uint32_t slots, std::size_t slot_bytes) { return slots * slot_bytes + kControlBytes; }

std::string randomName() {
    std::uint8_t random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kNamePrefix);
    name += std::to_string(getpid()) + "-";
    for (auto byte : random) {
        name += kHex[byte >> 4];
        name += kHex[byte & 15];
    }
    return name;
}

// Names this library makes: the prefix, a process number, a dash and 16 hex digits.
bool isRingName(const std::string& name) {
    if (name.size() > 64 || name.compare(0, kNamePrefix.size(), kNamePrefix) != 0) return false;
    const auto dash = name.find('-', kNamePrefix.size());
    if (dash == std::string::npos || dash == kNamePrefix.size() || name.size() - dash - 1 != 16) return false;
    auto digits = [&](std::size_t from, std::size_t to, bool hex) {
        for (std::size_t i = from; i < to; ++i) {
            const char c = name[i];
            if (!(c >= '0' && c <= '9') && !(hex && c >= 'a' && c <= 'f')) return false;
        }
        return true;
    };
    return digits(kNamePrefix.size(), dash, false) && digits(dash + 1, name.size(), true);
}

// Names left behind by processes of this user that ended before their receiver attached (killed,
// or crashed): nothing else removes them, and each holds its slots' memory.
void removeStaleRings() {
    DIR* directory = opendir("/dev/shm");
    if (!directory) return;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = "/" + std::string(entry->d_name);
        if (!isRingName(name)) continue;
        const char* digits = name.c_str() + kNamePrefix.size();
        pid_t pid = 0;
        const bool parsed =
            std::from_chars(digits, name.c_str() + name.find('-', kNamePrefix.size()), pid).ec == std::errc{};
        struct stat status {};
        if (!parsed || pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
            if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                status.st_uid == geteuid()) {
                shm_unlink(name.c_str());
            }
        }
    }
    closedir(directory);
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<SharedPictureRing> SharedPictureRing::create(std::uint32_t slots, std::size_t slot_bytes,
                                                              std::string& error) {
    slot_bytes = roundToPage(slot_bytes);
    if (slots < 1 || slots > kMaxSlots || slot_bytes == 0 || slot_bytes > kMaxSlotBytes) {
        error = "bad ring size";
        return nullptr;
    }
    removeStaleRings();
    const std::string name = randomName();
    if (name.empty()) {
        error = systemError("no random name");
        return nullptr;
    }
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError("cannot create shared memory");
        return nullptr;
    }
    const std::size_t total = ringBytes(slots, slot_bytes);
    void* base = MAP_FAILED;
    if (const int failed = posix_fallocate(fd, 0, static_cast<off_t>(total))) {
        error = std::string("cannot reserve shared memory: ") + std::strerror(failed);
    } else {
        base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) error = systemError("cannot map shared memory");
    }
    close(fd);
    if (base == MAP_FAILED) {
        shm_unlink(name.c_str());
        return nullptr;
    }
    return std::unique_ptr<SharedPictureRing>(new SharedPictureRing(name, slots, slot_bytes, base, total, true));
}

std::unique_ptr<SharedPictureRing> SharedPictureRing::attach(const std::string& name, std::uint32_t slots,
                                                              std::size_t slot_bytes, std::string& error) {
    if (!isRingName(name)) {
        error = "bad shared memory name";
        return nullptr;
    }
    if (slots < 1 || slots > kMaxSlots || slot_bytes == 0 || slot_bytes % kPage != 0 || slot_bytes > kMaxSlotBytes) {
        error = "bad ring size";
        return nullptr;
    }
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError("cannot open shared memory");
        return nullptr;
    }
    const std::size_t total = ringBytes(slots, slot_bytes);
    struct stat status {};
    void* base = MAP_FAILED;
    if (fstat(fd, &status) != 0) {
        error = systemError("cannot inspect shared memory");
    } else if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        // Memory of another user could shrink under the mapping and fault this process.
        error = "shared memory of another user";
    } else if (static_cast<std::size_t>(status.st_size) < total) {
        error = "shared memory smaller than announced";
    } else {
        base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) error = systemError("cannot map shared memory");
    }
    close(fd);
    if (base == MAP_FAILED) return nullptr;
    // Mapped: the name is no longer needed, and gone it cannot outlive a sender that crashes.
    shm_unlink(name.c_str());
    return std::unique_ptr<SharedPictureRing>(new SharedPictureRing(name, slots, slot_bytes, base, total, false));
}

SharedPictureRing::SharedPictureRing(std::string name, std::uint32_t slots, std::size_t slot_bytes, void* base,
                                     std::size_t mapped_bytes, bool owner)
    : name_(std::move(name)),
      slots_(slots),
      slot_bytes_(slot_bytes),
      base_(base),
      mapped_bytes_(mapped_bytes),
      name_linked_(owner) {}

SharedPictureRing::~SharedPictureRing() {
    unlinkName();
    munmap(base_, mapped_bytes_);
}

void SharedPictureRing::unlinkName() {
    if (!name_linked_) return;
    shm_unlink(name_.c_str());
    name_linked_ = false;
}

std::uint8_t* SharedPictureRing::slotData(std::uint32_t slot) const {
    return static_cast<std::uint8_t*>(base_) + slot * slot_bytes_;
}

std::uint32_t& SharedPictureRing::controlWord(std::size_t offset) const {
    return *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(base_) + slots_ * slot_bytes_ + offset);
}

// Both ends use sequentially consistent operations: a receiver that marks a slot and then finds no
// request, and a sender that asks and then finds no mark, cannot both happen, so a waiting sender
// always learns of the slot one way or the other.
bool SharedPictureRing::giveBack(std::uint32_t slot) {
    if (slot >= slots_) return false;
    std::atomic_ref(controlWord(kGivenBackOffset)).fetch_or(1u << slot);
    return std::atomic_ref(controlWord(kAskOffset)).load() != 0;
}

std::uint32_t SharedPictureRing::takeGivenBack() {
    return std::atomic_ref(controlWord(kGivenBackOffset)).exchange(0) & ((1u << slots_) - 1);
}

void SharedPictureRing::askForMessages(bool ask) { std::atomic_ref(controlWord(kAskOffset)).store(ask ? 1 : 0); }

}  // namespace rvx::net
