#include "capture/screen_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace screenfeed {

namespace {

double positiveOr(const QString& text, double fallback) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && value > 0 ? value : fallback;
}

// The factors as Qt reads them from its environment, for when Qt's own screens are not the X
// server's (offscreen platform) or there is no application object.
double environmentScale(const std::string& name, int index) {
    double scale = positiveOr(QString::fromLocal8Bit(std::getenv("QT_SCALE_FACTOR")), 1.0);
    const QStringList entries =
        QString::fromLocal8Bit(std::getenv("QT_SCREEN_SCALE_FACTORS")).split(u';', Qt::SkipEmptyParts);
    double screen_factor = 1.0;
    for (int i = 0; i < entries.size(); ++i) {
        const QString& entry = entries[i];
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0) {
            if (i == index) screen_factor = positiveOr(entry, 1.0);
        } else if (entry.left(equals) == QString::fromStdString(name)) {
            screen_factor = positiveOr(entry.mid(equals + 1), 1.0);
        }
    }
    return scale * screen_factor;
}

}  // namespace

double qtScreenScale(const std::string& name, int index) {
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->name() == QString::fromStdString(name)) return screen->devicePixelRatio();
    }
    return environmentScale(name, index);
}

}  // namespace screenfeed
