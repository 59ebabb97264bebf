/*
 * Covers the video view with a message when there is no current picture. setState stores the state
 * and shows or hides the widget, and paintEvent draws the text for the stored state.
 */
#include "ui/SignalOverlay.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace feedviewer {

SignalOverlay::SignalOverlay(QWidget* view) : QWidget(view) {
    setObjectName("signalOverlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The layout belongs to the view, so the overlay fills it and follows its resizes.
    auto* fill = new QVBoxLayout(view);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(this);
    hide();
}

void SignalOverlay::setState(State state, const QString& source_name) {
    // ViewController calls this every 100 ms; an unchanged state must not cause a repaint.
    if (state == state_ && source_name == sourceName_) return;
    state_ = state;
    sourceName_ = source_name;
    setVisible(state != State::Picture);
    update();
}

void SignalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Text scales with the view: 960 x 540 gives min(40, 45) = 40, so an 80-pixel title and a
    // 26-pixel line.
    const int unit = std::max(12, std::min(width() / 24, height() / 12));
    QFont title = font();
    title.setBold(true);
    title.setPixelSize(unit * 2);
    QFont line = font();
    line.setPixelSize(std::max(12, unit * 2 / 3));
    const QRect upper(0, 0, width(), height() / 2);
    const QRect lower(0, height() / 2 + unit / 2, width(), height() / 2 - unit / 2);
    if (state_ == State::NoSignal) {
        painter.fillRect(rect(), QColor(0, 0, 0, 150));  // the last frame stays, dimmed
        painter.setPen(Qt::white);
        painter.setFont(title);
        painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom, "NO SIGNAL");
        painter.setFont(line);
        painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, sourceName_);
        return;
    }
    // Opaque, unlike the dimming above: no old frame shows through when no source is chosen.
    painter.fillRect(rect(), QColor(40, 40, 44));
    painter.setPen(QColor(225, 225, 225));
    title.setPixelSize(unit);
    painter.setFont(title);
    painter.drawText(upper, Qt::AlignHCenter | Qt::AlignBottom, "No source chosen");
    painter.setFont(line);
    painter.setPen(QColor(190, 190, 190));
    painter.drawText(lower, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     "Choose an RVX source in the Source menu below,\nor open an rvx://name= link with Feedviewer.");
}

}  // namespace feedviewer
