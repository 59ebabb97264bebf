// Draws the camera-control window's button pictures at build time (picture_drawing.h).
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

#include "picture_drawing.h"

namespace {

// The face, edge, symbol and lit colours are shared by the painters below, so a change here shows
// on several buttons at once.
const QColor kFace(58, 62, 70);
const QColor kEdge(120, 126, 138);
const QColor kSymbol(225, 228, 234);
const QColor kLit(255, 170, 40);
const QColor kRed(220, 50, 45);

using Painter = PicturePainter;

// The rectangle is inset by 1 because the pen is 1.5 wide and reaches 0.75 to each side of the
// outline: without the inset the edge would be cut at the picture's border.
void roundedFace(QPainter& p, double w, double h, const QColor& edge) {
    p.setPen(QPen(edge, 1.5));
    p.setBrush(kFace);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
}

// An arrow button pointing `degrees` clockwise from up.
Painter arrow(double degrees, bool lit) {
    // The values are captured by copy: the painter runs after this function has returned, once for
    // each scale.
    return [degrees, lit](QPainter& p, double w, double h) {
        roundedFace(p, w, h, lit ? kLit : kEdge);
        // The face is drawn before the origin moves. Moving to the centre first and then turning
        // makes the triangle turn about the middle: at h = 26 its tip is at (0, -7.28), and 90
        // degrees take it to (7.28, 0), pointing right.
        p.translate(w / 2, h / 2);
        p.rotate(degrees);
        QPainterPath triangle;
        triangle.moveTo(0, -h * 0.28);
        triangle.lineTo(w * 0.26, h * 0.18);
        triangle.lineTo(-w * 0.26, h * 0.18);
        triangle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? kLit : kSymbol);
        p.drawPath(triangle);
    };
}

Painter knob(bool lit) {
    return [lit](QPainter& p, double w, double h) {
        // The light spot lies up and left of the centre, which makes the flat circle look domed.
        QRadialGradient shade(w * 0.38, h * 0.35, w * 0.6);
        shade.setColorAt(0, lit ? kLit.lighter(130) : QColor(170, 176, 188));
        shade.setColorAt(1, lit ? kLit.darker(150) : QColor(70, 74, 84));
        p.setPen(QPen(lit ? kLit : kEdge, 1.5));
        p.setBrush(shade);
        p.drawEllipse(QRectF(1.5, 1.5, w - 3, h - 3));
        p.setPen(QPen(QColor(30, 30, 34, 160), 1.2));
        // The brush is still the same gradient in the same coordinates, so this inner circle's
        // fill matches the knob and only its rim shows.
        p.drawEllipse(QPointF(w / 2, h / 2), w * 0.16, h * 0.16);
    };
}

Painter labelled(const QString& text, const QColor& fill, const QColor& ink) {
    return [text, fill, ink](QPainter& p, double w, double h) {
        p.setPen(QPen(kEdge, 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
        QFont font("DejaVu Sans");
        // The size is in pixels, not points, so it follows the picture and not the screen's
        // resolution: a height of 24 gives 12.
        font.setPixelSize(static_cast<int>(h * 0.5));
        font.setBold(true);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, text);
    };
}

}  // namespace

int main(int argc, char** argv) {
    return runPictureTool(argc, argv, "ptz_pictures", [](const QString& folder) {
        constexpr int kArrow = 26, kKnob = 40, kLabelWidth = 56, kLabelHeight = 24;
        const struct {
            const char* name;
            double degrees;
        } arrows[] = {{"UP", 0}, {"RIGHT", 90}, {"DOWN", 180}, {"LEFT", 270}};
        // `&=` does not short-circuit, so a picture that cannot be written does not stop the later
        // ones. One failure still makes the tool return 1.
        bool ok = true;
        for (const auto& a : arrows) {
            ok &= writePicture(folder, a.name, kArrow, kArrow, arrow(a.degrees, false));
            // PTZWindow::drawItem forms the pressed picture's name by adding "-ON", so the suffix
            // must stay the same in both places.
            ok &= writePicture(folder, QString(a.name) + "-ON", kArrow, kArrow, arrow(a.degrees, true));
        }
        ok &= writePicture(folder, "Button", kKnob, kKnob, knob(false));
        ok &= writePicture(folder, "Button-ON", kKnob, kKnob, knob(true));
        ok &= writePicture(folder, "AUTO", kLabelWidth, kLabelHeight, labelled("AUTO", kFace, kSymbol));
        ok &= writePicture(folder, "AUTOON", kLabelWidth, kLabelHeight, labelled("AUTO", kLit, QColor(30, 30, 34)));
        ok &= writePicture(folder, "STORE", kLabelWidth, kLabelHeight, labelled("STORE", kFace, kSymbol));
        ok &= writePicture(folder, "STORERED", kLabelWidth, kLabelHeight, labelled("STORE", kRed, Qt::white));
        return ok;
    });
}
