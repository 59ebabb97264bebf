/*
 * Paints one level as a bar that grows from the bottom. setLevel bounds and stores the value and
 * asks for a repaint, and paintEvent turns it into pixels.
 */
#include "ui/LevelMeter.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace feedviewer {

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) { setFixedWidth(10); }

void LevelMeter::setLevel(float level) {
    level_ = std::clamp(level, 0.0f, 1.0f);
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    // Adding 0.5 rounds to the nearest pixel: at height 60 a level of 0.5 lights 30, while 0.005
    // gives 0.8 and so lights none.
    const int lit = static_cast<int>(static_cast<float>(height()) * level_ + 0.5f);
    if (lit <= 0) return;
    // The gradient spans the whole height, not just the lit part, so a colour belongs to a place
    // on the scale and a low level stays green.
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setColorAt(0.0, QColor(40, 200, 70));
    gradient.setColorAt(0.7, QColor(230, 210, 40));
    gradient.setColorAt(1.0, QColor(230, 50, 40));
    painter.fillRect(QRect(1, height() - lit, width() - 2, lit), gradient);
}

}  // namespace feedviewer
