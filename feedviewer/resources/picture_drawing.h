// The build-time tools that draw Feedviewer's button pictures: each picture at 1x ("NAME.png")
// and 2x ("NAME@2x.png") into the folder named on the command line. Vector drawing, so both sizes
// are sharp.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <functional>

using PicturePainter = std::function<void(QPainter&, double width, double height)>;

inline bool writePicture(const QString& folder, const QString& name, int width, int height, const PicturePainter& paint) {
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
            std::fprintf(stderr, "cannot write %s\n", file.toUtf8().constData());
            return false;
        }
    }
    return true;
}

// The tool's main: `draw` writes the pictures into the folder given as the only argument.
inline int runPictureTool(int argc, char** argv, const char* tool, const std::function<bool(const QString&)>& draw) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", tool);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return draw(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
