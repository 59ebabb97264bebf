#include "ui/PreviewView.h"

#include <QPainter>
#include <QResizeEvent>

#include "core/display_cache.h"
#include "core/reception_state.h"

namespace feedviewer {
namespace {

// A quiet checkerboard: transparent parts of a picture show as such.
QBrush screenBackgroundBrush() {
    QPixmap tile(32, 32);
    tile.fill(QColor(52, 52, 56));
    QPainter painter(&tile);
    painter.fillRect(0, 0, 16, 16, QColor(74, 74, 80));
    painter.fillRect(16, 16, 16, 16, QColor(74, 74, 80));
    return QBrush(tile);
}

}  // namespace

PreviewView::PreviewView(DisplayCache& cache, const ReceptionState& reception, QWidget* parent)
    : QWidget(parent), cache_(cache), reception_(reception), background_(screenBackgroundBrush()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 180);
    setFocusPolicy(Qt::StrongFocus);
}

QRect PreviewView::computePictureArea(int width, int height, bool stretch) const {
    float aspect = cache_.cachedAspect;
    if (aspect <= 0.0f && height > 0) aspect = static_cast<float>(width) / static_cast<float>(height);
    const PictureRect r = pictureRect(viewWidth_, viewHeight_, aspect, stretch);
    return {r.x, r.y, r.width, r.height};
}

void PreviewView::prepareFrame() {
    const bool stretch = stretchesPicture(cache_.shapeCode, cache_.cachedAspect, reception_.force16x9On != 0);
    readCachedPicture(cache_, [this, stretch](const CachedPicture& picture) {
        std::lock_guard lock(pictureLock_);
        pictureArea_ = computePictureArea(picture.width, picture.height, stretch);
        const int width = std::max(1, std::min(pictureArea_.width(), picture.width));
        const int height = std::max(1, std::min(pictureArea_.height(), picture.height));
        // Opaque pictures are blitted; only BGRA ones are blended over the background.
        const QImage::Format format = picture.layout == kLayoutBGRA ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        if (picture_.width() != width || picture_.height() != height || picture_.format() != format)
            picture_ = QImage(width, height, format);
        converter_.convert(picture, reinterpret_cast<std::uint32_t*>(picture_.bits()), width, height,
                           static_cast<int>(picture_.bytesPerLine()));
    });
}

void PreviewView::resetLayerAspect() {
    if (cache_.cachedAspect == 0.0f || cache_.shapeCode == 0) return;
    cache_.newFrameReady = 1;  // the next tick converts the picture in its new shape
}

void PreviewView::setScreenBackgroundShown(bool shown) {
    backgroundShown_ = shown;
    update();
}

void PreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    viewWidth_ = event->size().width();
    viewHeight_ = event->size().height();
    cache_.newFrameReady = 1;  // redraw at the new size on the next tick
}

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::lock_guard lock(pictureLock_);
    const QBrush surround = backgroundShown_ ? background_ : QBrush(Qt::black);
    const bool opaque = !picture_.isNull() && picture_.format() == QImage::Format_RGB32;
    if (opaque) {
        // Only the bars beside or above and below the picture need filling.
        const QRegion outside = QRegion(rect()).subtracted(QRegion(pictureArea_));
        for (const QRect& part : outside) painter.fillRect(part, surround);
    } else {
        painter.fillRect(rect(), surround);
    }
    if (picture_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (opaque) painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(pictureArea_, picture_);
}

}  // namespace feedviewer
