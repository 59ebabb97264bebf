// Draws the record button's pictures at build time (picture_drawing.h): "RECORD" (a red dot:
// press to record) and "STOP" (a square on red: recording, press to stop).
#include <QColor>
#include <QPainter>

#include "picture_drawing.h"

namespace {

constexpr int kSize = 28;
const QColor kFace(58, 62, 70);
const QColor kEdge(120, 126, 138);
const QColor kRed(220, 45, 40);
const QColor kWhite(240, 240, 244);

void record(QPainter& p, double w, double h) {
    p.setPen(QPen(kEdge, 1.5));
    p.setBrush(kFace);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
    p.setPen(QPen(kRed.darker(140), 1.0));
    p.setBrush(kRed);
    p.drawEllipse(QPointF(w / 2, h / 2), w * 0.27, h * 0.27);
}

void stop(QPainter& p, double w, double h) {
    p.setPen(QPen(kRed.darker(150), 1.5));
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    const double side = w * 0.42;
    p.drawRoundedRect(QRectF((w - side) / 2, (h - side) / 2, side, side), 1.5, 1.5);
}

}  // namespace

int main(int argc, char** argv) {
    return runPictureTool(argc, argv, "record_pictures", [](const QString& folder) {
        return writePicture(folder, "RECORD", kSize, kSize, record) && writePicture(folder, "STOP", kSize, kSize, stop);
    });
}
