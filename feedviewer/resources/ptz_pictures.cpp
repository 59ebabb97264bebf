// Draws the camera-control window's button pictures at build time: each at 1x ("NAME.png") and
// 2x ("NAME@2x.png") into the folder given as the only argument. Vector drawing, so both sizes
// are sharp.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor kFace(58, 62, 70);
const QColor kEdge(120, 126, 138);
const QColor kSymbol(225, 228, 234);
const QColor kLit(255, 170, 40);
const QColor kRed(220, 50, 45);

using Painter = std::function<void(QPainter&, double w, double h)>;

bool write(const QString& folder, const QString& name, int width, int height, const Painter& paint) {
    for (int scale : {1, 2}) {
        QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        paint(painter, width, height);
        painter.end();
        const QString file = folder + "/" + name + (scale == 2 ? "@2x.png" : ".png");
        if (!image.save(file)) {
            std::fprintf(stderr, "ptz_pictures: cannot write %s\n", file.toUtf8().constData());
            return false;
        }
    }
    return true;
}

void roundedFace(QPainter& p, double w, double h, const QColor& edge) {
    p.setPen(QPen(edge, 1.5));
    p.setBrush(kFace);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
}

// An arrow button pointing `degrees` clockwise from up.
Painter arrow(double degrees, bool lit) {
    return [degrees, lit](QPainter& p, double w, double h) {
        roundedFace(p, w, h, lit ? kLit : kEdge);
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
        QRadialGradient shade(w * 0.38, h * 0.35, w * 0.6);
        shade.setColorAt(0, lit ? kLit.lighter(130) : QColor(170, 176, 188));
        shade.setColorAt(1, lit ? kLit.darker(150) : QColor(70, 74, 84));
        p.setPen(QPen(lit ? kLit : kEdge, 1.5));
        p.setBrush(shade);
        p.drawEllipse(QRectF(1.5, 1.5, w - 3, h - 3));
        p.setPen(QPen(QColor(30, 30, 34, 160), 1.2));
        p.drawEllipse(QPointF(w / 2, h / 2), w * 0.16, h * 0.16);
    };
}

Painter labelled(const QString& text, const QColor& fill, const QColor& ink) {
    return [text, fill, ink](QPainter& p, double w, double h) {
        p.setPen(QPen(kEdge, 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
        QFont font("DejaVu Sans");
        font.setPixelSize(static_cast<int>(h * 0.5));
        font.setBold(true);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, text);
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ptz_pictures FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    constexpr int kArrow = 26, kKnob = 40, kLabelWidth = 56, kLabelHeight = 24;
    const struct {
        const char* name;
        double degrees;
    } arrows[] = {{"UP", 0}, {"RIGHT", 90}, {"DOWN", 180}, {"LEFT", 270}};
    bool ok = true;
    for (const auto& a : arrows) {
        ok &= write(folder, a.name, kArrow, kArrow, arrow(a.degrees, false));
        ok &= write(folder, QString(a.name) + "-ON", kArrow, kArrow, arrow(a.degrees, true));
    }
    ok &= write(folder, "Button", kKnob, kKnob, knob(false));
    ok &= write(folder, "Button-ON", kKnob, kKnob, knob(true));
    ok &= write(folder, "AUTO", kLabelWidth, kLabelHeight, labelled("AUTO", kFace, kSymbol));
    ok &= write(folder, "AUTOON", kLabelWidth, kLabelHeight, labelled("AUTO", kLit, QColor(30, 30, 34)));
    ok &= write(folder, "STORE", kLabelWidth, kLabelHeight, labelled("STORE", kFace, kSymbol));
    ok &= write(folder, "STORERED", kLabelWidth, kLabelHeight, labelled("STORE", kRed, Qt::white));
    return ok ? 0 : 1;
}
