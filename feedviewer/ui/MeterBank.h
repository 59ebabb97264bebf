// The four level meters of the first four channels, side by side.
#pragma once

#include <QWidget>

#include <array>

#include "core/level_meters.h"

namespace feedviewer {

class LevelMeter;

class MeterBank final : public QWidget {
    Q_OBJECT
public:
    explicit MeterBank(QWidget* parent = nullptr);
    // Main thread: shows the levels that changed since the last drawing.
    void meterDrawing(LevelMeters& meters);
    LevelMeter* meter(int index) const { return meters_[static_cast<std::size_t>(index)]; }

private:
    std::array<LevelMeter*, kMeterCount> meters_{};
};

}  // namespace feedviewer
