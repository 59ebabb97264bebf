// The hidraw backend: hidapi over the kernel's hidraw devices. Devices are found by enumerating
// once a second; each matching device gets a reader thread until it fails (unplugged).
#include <hidapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "core/hid/hid_delivery.h"

namespace feedviewer {
namespace {

constexpr auto kEnumerationInterval = std::chrono::seconds(1);
constexpr int kReadTimeout_ms = 200;
constexpr std::size_t kMaxReportBytes = 4096;
constexpr std::size_t kMaxDescriptorBytes = 4096;

// hidapi keeps its last error text in one unguarded process-wide string that hid_init,
// hid_enumerate and hid_open_path replace (and free) on every call; the joystick's and the 3D
// mouse's managers enumerate on threads of their own, so those calls take this lock.
std::mutex hidapiGlobalLock;

std::string utf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != 0; ++text) {
        const auto c = static_cast<char32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Whether the device's report descriptor declares report ids, in which case hidraw hands each
// report with its id as byte 0. Read from sysfs beside the /dev/hidrawN node.
bool usesNumberedReports(const std::string& devicePath) {
    const std::string node = std::filesystem::path(devicePath).filename().string();
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    std::string descriptor;
    std::copy_n(std::istreambuf_iterator<char>(in), kMaxDescriptorBytes, std::back_inserter(descriptor));
    for (std::size_t i = 0; i < descriptor.size();) {
        const auto prefix = static_cast<unsigned char>(descriptor[i]);
        if (prefix == 0xFE) {  // long item: size byte, tag byte, data
            if (i + 1 >= descriptor.size()) break;
            i += 3 + static_cast<unsigned char>(descriptor[i + 1]);
            continue;
        }
        if ((prefix & 0xFC) == 0x84) return true;  // global item Report ID
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        i += 1 + size;
    }
    return false;
}

class HidrawManager final : public HidManager {
public:
    explicit HidrawManager(MainThreadPoster post) : delivery_(std::move(post)) {}

    ~HidrawManager() override {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (enumerator_.joinable()) enumerator_.join();
        for (Reader& reader : readers_) reader.thread.join();
    }

    bool open(const HidMatch& match, HidListener& listener) override {
        {
            std::lock_guard lock(hidapiGlobalLock);
            if (hid_init() != 0) return false;
        }
        match_ = match;
        delivery_.setListener(&listener);
        enumerator_ = std::thread([this] { enumerate(); });
        return true;
    }

private:
    struct Reader {
        HidDeviceInfo info;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void enumerate() {
        std::unique_lock lock(lock_);
        while (!stopping_) {
            lock.unlock();
            reapFinishedReaders();
            openNewDevices();
            lock.lock();
            wake_.wait_for(lock, kEnumerationInterval, [this] { return stopping_; });
        }
    }

    void reapFinishedReaders() {
        for (auto it = readers_.begin(); it != readers_.end();) {
            if (!it->finished) {
                ++it;
                continue;
            }
            it->thread.join();
            delivery_.removed(it->info);
            it = readers_.erase(it);
        }
    }

    void openNewDevices() {
        std::set<std::string> open;
        for (const Reader& reader : readers_) open.insert(reader.info.path);
        std::lock_guard lock(hidapiGlobalLock);
        hid_device_info* found = hid_enumerate(0, 0);
        for (const hid_device_info* d = found; d != nullptr; d = d->next) {
            HidDeviceInfo info{d->path != nullptr ? d->path : "", d->vendor_id, d->product_id, d->usage_page, d->usage,
                               utf8(d->manufacturer_string), utf8(d->product_string)};
            if (info.path.empty() || open.count(info.path) != 0 || !hidDeviceMatches(match_, info)) continue;
            hid_device* device = hid_open_path(d->path);
            if (device == nullptr) continue;  // no access: the udev rule is missing, or it is not ours
            open.insert(info.path);
            Reader& reader = readers_.emplace_back();
            reader.info = info;
            delivery_.matched(info, readers_.size());
            const bool numbered = usesNumberedReports(info.path);
            reader.thread = std::thread([this, &reader, device, numbered] { read(reader, device, numbered); });
        }
        hid_free_enumeration(found);
    }

    void read(Reader& reader, hid_device* device, bool numbered) {
        std::vector<std::uint8_t> buffer(kMaxReportBytes);
        for (;;) {
            {
                std::lock_guard lock(lock_);
                if (stopping_) break;
            }
            const int length = hid_read_timeout(device, buffer.data(), buffer.size(), kReadTimeout_ms);
            if (length < 0) break;
            if (length == 0) continue;
            const int id = numbered ? buffer[0] : 0;
            delivery_.report(id, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length));
        }
        hid_close(device);
        reader.finished = true;
    }

    HidDelivery delivery_;
    HidMatch match_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread enumerator_;
    std::list<Reader> readers_;  // the enumeration thread's; stable addresses for the readers
};

}  // namespace

std::unique_ptr<HidManager> createHidrawManager(MainThreadPoster post) {
    return std::make_unique<HidrawManager>(std::move(post));
}

}  // namespace feedviewer
