// The four level meters of the first four channels: horizontal bars on one dBFS scale with
// marks at 0, -6, -12, -18, -20, -30, -40 and -60, each with a peak hold that falls back after
// two seconds and a clip mark after a peak at full scale.
#pragma once

#include <QWidget>

#include <array>

#include "core/level_meters.h"

class QTimer;

namespace feedviewer {

class MeterBank final : public QWidget {
    Q_OBJECT
public:
    explicit MeterBank(QWidget* parent = nullptr);
    // Main thread: takes the levels that changed since the last drawing.
    void meterDrawing(LevelMeters& meters);

    const MeterBallistics& meter(int index) const { return meters_[static_cast<std::size_t>(index)]; }
    // Where a level stands on the bars, in the widget's pixels from its left edge.
    int xOf(double dbfs) const;
    // The band of the widget that meter `index` lights.
    QRect barRect(int index) const;

    QSize sizeHint() const override { return {260, 66}; }
    QSize minimumSizeHint() const override { return {260, 66}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawScale(class QPainter& painter) const;
    void drawBar(QPainter& painter, int index) const;

    std::array<MeterBallistics, kMeterCount> meters_{};
    QTimer* fallBack_;  // the peak holds fall back even when no new level comes
};

}  // namespace feedviewer
