// Draws Patternfeed's icon: a monitor-shaped tile showing colour bars over a grey step row.
// Run at build time: patternfeed_make_icon OUTPUT.png SIZE
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cstdio>
#include <cstdlib>

// Paints the icon in a fixed 256-unit square and lets the painter scale it to the size asked for.
// Text that is not a number reads as 0 and is refused with the sizes below 16.
int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[2]) < 16) {
        std::fprintf(stderr, "usage: patternfeed_make_icon OUTPUT.png SIZE\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the area around the monitor must stay transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 64, for example, the bezel's left edge at 12 lands on pixel 3.
    painter.scale(size / 256.0, size / 256.0);

    // Bezel and stand.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x30, 0x34, 0x3a));
    painter.drawRoundedRect(QRectF(12, 28, 232, 164), 20, 20);
    painter.drawRoundedRect(QRectF(96, 196, 64, 14), 4, 4);
    painter.drawRoundedRect(QRectF(68, 210, 120, 16), 8, 8);

    // The screen: 75% bars over a row of grey steps, as on an engineer's monitor.
    const QRectF screen(26, 42, 204, 136);
    QPainterPath clip;
    clip.addRoundedRect(screen, 8, 8);
    // Rounds the screen's corners and cuts off what the last bar and step paint past its right
    // edge.
    painter.setClipPath(clip);
    constexpr std::array<QRgb, 7> bars = {0xbfbfbf, 0xbfbf00, 0x00bfbf, 0x00bf00, 0xbf00bf, 0xbf0000, 0x0000bf};
    // About 29.14 units a bar; the extra 0.5 when painting overlaps the next bar, so no seam shows
    // between them.
    const double bar_width = screen.width() / bars.size();
    for (std::size_t i = 0; i < bars.size(); ++i)
        painter.fillRect(QRectF(screen.left() + i * bar_width, screen.top(), bar_width + 0.5, screen.height() * 0.72),
                         QColor(bars[i]));
    constexpr int steps = 5;
    for (int i = 0; i < steps; ++i) {
        // Integer division gives 16, 70, 125, 180 and 235.
        const int grey = 16 + i * (235 - 16) / (steps - 1);
        painter.fillRect(QRectF(screen.left() + i * screen.width() / steps, screen.top() + screen.height() * 0.72,
                                screen.width() / steps + 0.5, screen.height() * 0.28),
                         QColor(grey, grey, grey));
    }
    // Painting must be finished before the image is saved.
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "patternfeed_make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
