// Hands a backend's findings to its listener on the main thread, and stops doing so once the
// manager goes: work already posted then finds the listener gone and does nothing.
#pragma once

#include <memory>
#include <vector>

#include "core/hid/hid_device.h"

namespace feedviewer {

class HidDelivery {
public:
    explicit HidDelivery(MainThreadPoster post) : post_(std::move(post)) {}
    ~HidDelivery() { *alive_ = false; }  // on the main thread, as the posted work runs there
    HidDelivery(const HidDelivery&) = delete;
    HidDelivery& operator=(const HidDelivery&) = delete;

    void setListener(HidListener* listener) { listener_ = listener; }

    void matched(const HidDeviceInfo& device, std::size_t count) {
        post([device, count](HidListener& l) { l.deviceMatched(device, count); });
    }
    void removed(const HidDeviceInfo& device) {
        post([device](HidListener& l) { l.deviceRemoved(device); });
    }
    void report(int reportId, std::vector<std::uint8_t> bytes) {
        post([reportId, bytes = std::move(bytes)](HidListener& l) { l.inputReport(reportId, bytes.data(), bytes.size()); });
    }

private:
    template <typename Call>
    void post(Call call) {
        post_([alive = alive_, listener = listener_, call = std::move(call)] {
            if (*alive) call(*listener);
        });
    }

    MainThreadPoster post_;
    HidListener* listener_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace feedviewer
