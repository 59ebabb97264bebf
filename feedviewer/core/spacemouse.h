// The 3D-mouse manager: watches devices whose manufacturer is "3Dconnexion", decodes their
// six-axis and button reports and calls its handler after every report that changed something.
// Main thread.
#pragma once

#include <functional>
#include <memory>

#include "core/hid/hid_device.h"
#include "core/spacemouse_report.h"

namespace feedviewer {

class spacemouse final : public HidListener {
public:
    using Handler = std::function<void(SpaceMouseState&)>;

    explicit spacemouse(std::unique_ptr<HidManager> manager);

    // False (logged) when the backend cannot start.
    bool startSpaceMouseInput(Handler handler);

    static HidMatch matching();

    void deviceMatched(const HidDeviceInfo& device, std::size_t deviceCount) override;
    void deviceRemoved(const HidDeviceInfo& device) override;
    void inputReport(int reportId, const std::uint8_t* bytes, std::size_t length) override;

private:
    std::unique_ptr<HidManager> manager_;
    SpaceMouseState state_;
    Handler handler_;
};

}  // namespace feedviewer
