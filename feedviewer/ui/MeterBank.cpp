#include "ui/MeterBank.h"

#include <QHBoxLayout>

#include "ui/LevelMeter.h"

namespace feedviewer {

MeterBank::MeterBank(QWidget* parent) : QWidget(parent) {
    setObjectName("meterBank");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    for (int i = 0; i < kMeterCount; ++i) {
        auto* meter = new LevelMeter(this);
        meter->setObjectName(QString("levelmeter%1").arg(i + 1));
        meter->setToolTip(QString("Channel %1").arg(i + 1));
        row->addWidget(meter);
        meters_[static_cast<std::size_t>(i)] = meter;
    }
}

void MeterBank::meterDrawing(LevelMeters& meters) {
    feedviewer::meterDrawing(meters, [this](int i, float level) { meters_[static_cast<std::size_t>(i)]->setLevel(level); });
}

}  // namespace feedviewer
