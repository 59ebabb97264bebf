/*
 * Plays a recorded HID session back as if its devices were plugged in. parseHidReplay turns the
 * text into devices and time-ordered events, each event naming its device by index, and gives up
 * the whole recording at the first bad line. HidReplayManager::open reads and parses on the
 * caller's thread, then starts one thread that runs play, which announces the matching devices and
 * hands reports and removals to delivery_ as their times come. stopping_, guarded by lock_ and
 * signalled through wake_, lets the destructor cut a wait short and join the thread.
 */
#include "core/hid/hid_replay.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/small_file.h"
#include "core/hid/hid_delivery.h"

namespace feedviewer {
namespace {

constexpr std::size_t kMaxReplayBytes = 16u << 20;
constexpr std::size_t kMaxReportBytes = 4096;
// The player waits on the steady clock until each time, so a time must fit its nanoseconds; no
// recording runs longer than this (eleven days).
constexpr double kMaxReplaySeconds = 1e6;

// Base 0 makes strtol heed the prefix, so "0x046d" gives 1133. The whole text must be used up:
// "12a" stops at the 'a' and gives nothing. Empty text is refused first because strtol would stop
// at its terminator and let it pass as 0.
std::optional<long> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0') return std::nullopt;
    return value;
}

// Splits a line at blanks; a value may be quoted to hold blanks ("key="a b"").
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false, any = false;
    for (char c : line) {
        // Quotes are dropped and only switch the splitting off and on, so product="a b" comes out
        // as the single word product=a b. Setting any here lets "" yield an empty word. A quote
        // left open runs to the end of the line.
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            // Further blanks in a run add no words, since any is false after the first. Counting
            // '\r' as a blank keeps CRLF line ends out of the last word.
            if (any) out.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) out.push_back(current);
    return out;
}

// Fills device from its name and the key=value words after it. On false the device may be half
// filled, and the caller drops it and reports why.
bool parseDevice(const std::vector<std::string>& words, HidReplayDevice& device, std::string& why) {
    if (words.size() < 2) {
        why = "a device needs a name";
        return false;
    }
    device.name = words[1];
    device.info.path = "replay:" + words[1];
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        if (equals == std::string::npos) {
            why = "expected key=value, found " + words[i];
            return false;
        }
        const std::string key = words[i].substr(0, equals);
        const std::string value = words[i].substr(equals + 1);
        if (key == "manufacturer") {
            device.info.manufacturer = value;
        } else if (key == "product" && !parseNumber(value)) {
            // The product key serves two fields: text that is not a number is the product name,
            // while 0xc626 fails this branch's test and goes on to the last branch as product id
            // 50726.
            device.info.product = value;
        } else if (key == "numbered") {
            device.numberedReports = value != "no";
        } else {
            const auto number = parseNumber(value);
            int* field = key == "vendor" ? &device.info.vendorId
                         : key == "product" ? &device.info.productId
                         : key == "usage_page" ? &device.info.usagePage
                         : key == "usage" ? &device.info.usage
                                          : nullptr;
            if (field == nullptr || !number) {
                why = "unknown or bad " + words[i];
                return false;
            }
            *field = static_cast<int>(*number);
        }
    }
    return true;
}

// One playback per object: open may succeed only once, since assigning over a joinable std::thread
// terminates the program. The thread uses the other members, so the destructor joins it before
// they go.
class HidReplayManager final : public HidManager {
public:
    HidReplayManager(std::string path, MainThreadPoster post) : path_(std::move(path)), delivery_(std::move(post)) {}

    ~HidReplayManager() override {
        {
            // Set under the lock so that play cannot test stopping_, miss the notification and
            // then sleep on until the next event is due.
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool open(const HidMatch& match, HidListener& listener) override {
        const common::SmallFile file = common::readSmallFile(path_, kMaxReplayBytes);
        if (!file.read()) {
            std::fprintf(stderr, "feedviewer: cannot read the HID replay %s\n", path_.c_str());
            return false;
        }
        std::string error;
        auto replay = parseHidReplay(file.text, error);
        if (!replay) {
            std::fprintf(stderr, "feedviewer: HID replay %s: %s\n", path_.c_str(), error.c_str());
            return false;
        }
        // The listener is set before the thread exists, so the first delivery finds it. The thread
        // may outlive the caller's match, hence the copy, and it owns the recording moved into it.
        delivery_.setListener(&listener);
        thread_ = std::thread([this, match, replay = std::move(*replay)] { play(match, replay); });
        return true;
    }

private:
    void play(const HidMatch& match, const HidReplay& replay) {
        const auto start = std::chrono::steady_clock::now();
        // Marks the devices that matched and have not been removed. Events of the others are
        // skipped without waiting for their time, and a removal is final: later reports of that
        // device are dropped.
        std::vector<bool> present(replay.devices.size(), false);
        std::size_t count = 0;
        for (std::size_t i = 0; i < replay.devices.size(); ++i) {
            if (!hidDeviceMatches(match, replay.devices[i].info)) continue;
            present[i] = true;
            delivery_.matched(replay.devices[i].info, ++count);
        }
        for (const HidReplayEvent& event : replay.events) {
            if (!present[event.device]) continue;
            {
                std::unique_lock lock(lock_);
                // Each time counts from the one start point, so a slow delivery does not shift the
                // events after it; a time already past does not wait.
                const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(event.at_s));
                // True only when stopping; reaching the due time gives false, and the event is
                // delivered after the lock is released.
                if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
            }
            const HidReplayDevice& device = replay.devices[event.device];
            if (event.removal) {
                present[event.device] = false;
                delivery_.removed(device.info);
                continue;
            }
            // Byte 0 is copied as the id but also stays in the report: 01 80 7f from a numbered
            // device is delivered as id 1 with all three bytes.
            const int id = device.numberedReports && !event.bytes.empty() ? event.bytes[0] : 0;
            delivery_.report(id, event.bytes);
        }
    }

    std::string path_;
    HidDelivery delivery_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::optional<HidReplay> parseHidReplay(const std::string& text, std::string& error) {
    HidReplay replay;
    std::istringstream lines(text);
    std::string line;
    double last = 0;
    for (int number = 1; std::getline(lines, line); ++number) {
        const auto words = tokens(line);
        if (words.empty() || words[0][0] == '#') continue;
        std::string why;
        if (words[0] == "device") {
            HidReplayDevice device;
            if (parseDevice(words, device, why)) {
                replay.devices.push_back(std::move(device));
                continue;
            }
        } else {
            char* end = nullptr;
            HidReplayEvent event;
            event.at_s = std::strtod(words[0].c_str(), &end);
            // The device count stands for "not found". If a name is declared twice, the latest
            // declaration above this line wins.
            std::size_t device = replay.devices.size();
            if (words.size() >= 2) {
                for (std::size_t i = 0; i < replay.devices.size(); ++i)
                    if (replay.devices[i].name == words[1]) device = i;
            }
            // Negating >= refuses NaN too, which strtod can return and which a plain < would let
            // through. As last starts at 0, negative times fail, while two events may share a
            // time.
            if (end == nullptr || *end != '\0' || !(event.at_s >= last)) {
                why = "a time in seconds that never goes back comes first";
            } else if (!(event.at_s <= kMaxReplaySeconds)) {
                why = "a time of at most 1000000 seconds comes first";
            } else if (device == replay.devices.size()) {
                why = "the device is not declared before its reports";
            } else if (words.size() == 3 && words[2] == "removed") {
                event.device = device;
                event.removal = true;
            } else if (words.size() < 3 || words.size() - 2 > kMaxReportBytes) {
                why = "a report holds 1 to 4096 bytes";
            } else {
                event.device = device;
                for (std::size_t i = 2; i < words.size() && why.empty(); ++i) {
                    char* byteEnd = nullptr;
                    const unsigned long byte = std::strtoul(words[i].c_str(), &byteEnd, 16);
                    // The length test refuses forms that strtoul accepts, such as 0x1f or 01f.
                    // "-1" is short enough but wraps to a huge value and fails the 0xff test.
                    if (byteEnd == nullptr || *byteEnd != '\0' || byte > 0xff || words[i].size() > 2)
                        why = "bad byte " + words[i];
                    event.bytes.push_back(static_cast<std::uint8_t>(byte));
                }
            }
            if (why.empty()) {
                last = event.at_s;
                replay.events.push_back(std::move(event));
                continue;
            }
        }
        error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    }
    return replay;
}

std::unique_ptr<HidManager> createHidReplayManager(std::string path, MainThreadPoster post) {
    return std::make_unique<HidReplayManager>(std::move(path), std::move(post));
}

}  // namespace feedviewer
