/*
 * Keeps one MeterBallistics for each channel and paints them as bars on a common dBFS scale. New
 * levels arrive through meterDrawing, and a timer moves the meters on in between. Both pass the
 * wall clock's time to the meters and ask for a repaint. Ticks, bars and peak marks all take their
 * place from xOf, which keeps them aligned at every width.
 */
#include "ui/MeterBank.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "common/clock.h"

namespace feedviewer {
namespace {

constexpr int kLabelColumn = 14;  // channel numbers
constexpr int kRightMargin = 18;  // the unit, right of full scale
constexpr int kScaleHeight = 14;  // mark labels and ticks above the bars
// With these heights the fourth bar ends at 14 + 3 * 12 + 9 = 59, within the 66 of the size hint.
constexpr int kBarHeight = 9;
constexpr int kBarGap = 3;
constexpr int kClipWidth = 5;  // the clip mark right of each bar

const QColor kSafe(40, 200, 70);
const QColor kNearPeak(230, 210, 40);
const QColor kOver(230, 50, 40);
const QColor kUnlit(30, 30, 30);

// Above -18 dBFS a level is near its peak; above -6 it is hot.
QColor colourAt(double dbfs) {
    // The comparisons are strict: exactly -6 is still near peak, and exactly -18 is still the
    // lowest colour.
    if (dbfs > -6.0) return kOver;
    if (dbfs > -18.0) return kNearPeak;
    return kSafe;
}

}  // namespace

MeterBank::MeterBank(QWidget* parent) : QWidget(parent), fallBack_(new QTimer(this)) {
    setObjectName("meterBank");
    setToolTip("Peak levels of channels 1 to 4 in dBFS");
    QFont small = font();
    // Three quarters of the usual size, but at least 6.5: 10 points become 7.5 and 8 become 6.5. A
    // font set in pixels reports -1 and also gets 6.5.
    small.setPointSizeF(std::max(6.5, small.pointSizeF() * 0.75));
    setFont(small);
    connect(fallBack_, &QTimer::timeout, this, [this] {
        const std::int64_t now = common::wallClockMs();
        // Each meter is given its own level again, so that only the time moves on.
        for (MeterBallistics& meter : meters_) meter.update(meter.level(), now);
        update();
    });
    fallBack_->start(250);
}

void MeterBank::meterDrawing(LevelMeters& meters) {
    const std::int64_t now = common::wallClockMs();
    // The namespace is needed: the plain name would find this member function and not the free
    // one. One `now` for the whole pass gives the channels the same time.
    feedviewer::meterDrawing(meters, [this, now](int i, float level) {
        // Negative levels are raised to 0 before they reach the meter.
        meters_[static_cast<std::size_t>(i)].update(std::max(level, 0.0f), now);
    });
    update();
}

int MeterBank::xOf(double dbfs) const {
    // The bars get what the two side columns, the clip mark and its gap leave. At width 260 that
    // is 221, so a position of 0.5 lies at 14 + 111 = 125.
    const int length = width() - kLabelColumn - kRightMargin - kClipWidth - 2;
    return kLabelColumn + static_cast<int>(std::lround(meterPosition(dbfs) * length));
}

QRect MeterBank::barRect(int index) const {
    // Bars follow each other every 12 pixels: index 2 starts at 14 + 24 = 38. The index is not
    // checked.
    const int top = kScaleHeight + index * (kBarHeight + kBarGap);
    return {kLabelColumn, top, xOf(0.0) - kLabelColumn, kBarHeight};
}

void MeterBank::drawScale(QPainter& painter) const {
    const QFontMetrics metrics(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(xOf(0.0) + 6, 0, width() - xOf(0.0) - 6, kScaleHeight - 3), Qt::AlignLeft | Qt::AlignVCenter,
                     "dB");
    for (const int mark : kMeterMarks_dBFS) {
        const int x = xOf(mark);
        painter.drawLine(x, kScaleHeight - 3, x, kScaleHeight - 1);
        // Marks are labelled by their size; the scale reads in dB below full scale.
        const QString label = QString::number(-mark);
        // The label is centred on its tick, in a box one pixel wider on each side.
        const int labelWidth = metrics.horizontalAdvance(label);
        painter.drawText(QRect(x - labelWidth / 2 - 1, 0, labelWidth + 2, kScaleHeight - 3), Qt::AlignCenter, label);
    }
    // Faint ticks through the bars, so that a level can be read against the marks.
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlpha(60);
    painter.setPen(faint);
    const int bottom = barRect(kMeterCount - 1).bottom();
    for (const int mark : kMeterMarks_dBFS) painter.drawLine(xOf(mark), kScaleHeight, xOf(mark), bottom);
}

void MeterBank::drawBar(QPainter& painter, int index) const {
    const MeterBallistics& meter = meters_[static_cast<std::size_t>(index)];
    const QRect bar = barRect(index);
    painter.setPen(palette().color(QPalette::WindowText));
    // The box is 2 pixels taller than the bar at top and bottom, to give the digit room beside the
    // 9-pixel bar.
    painter.drawText(QRect(0, bar.top() - 2, kLabelColumn - 3, bar.height() + 4), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(index + 1));
    painter.fillRect(bar, kUnlit);
    const double level = levelToDbfs(meter.level());
    const int lit = xOf(level);
    // Lit in the colour of each stretch of the scale it reaches.
    const double zones[][2] = {{kMeterFloor_dBFS, -18.0}, {-18.0, -6.0}, {-6.0, 0.0}};
    // At -10 dBFS the first zone is filled whole, the second from -18 to -10, and the third is
    // skipped because its end lies left of its start.
    for (const auto& zone : zones) {
        const int from = xOf(zone[0]);
        const int to = std::min(lit, xOf(zone[1]));
        // The colour is asked for just inside the zone's upper end: -18.1 gives green, -6.1 yellow
        // and -0.1 red.
        if (to > from) painter.fillRect(QRect(from, bar.top(), to - from, bar.height()), colourAt(zone[1] - 0.1));
    }
    const double peak = levelToDbfs(meter.peak());
    // A peak at the floor gets no mark, so a silent channel shows an empty bar.
    if (peak > kMeterFloor_dBFS) {
        // xOf(0.0) is one past the bar's last pixel, so a full-scale peak is pulled back to keep
        // the 2-pixel mark inside the bar.
        const int x = std::min(xOf(peak), bar.right() - 1);
        painter.fillRect(QRect(x - 1, bar.top(), 2, bar.height()), colourAt(peak).lighter(130));
    }
    // One pixel stays free between the bar and the clip mark.
    const QRect clip(bar.right() + 2, bar.top(), kClipWidth, bar.height());
    painter.fillRect(clip, meter.clipped(common::wallClockMs()) ? kOver : kUnlit);
}

void MeterBank::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawScale(painter);
    for (int i = 0; i < kMeterCount; ++i) drawBar(painter, i);
}

}  // namespace feedviewer
