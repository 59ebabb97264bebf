/*
 * Shows the cached picture in two steps on two threads. prepareFrame converts it into picture_ at
 * the drawn size under pictureLock_, and paintEvent later draws picture_ under the same lock on
 * the main thread. A resize or a new shape converts nothing itself: it sets newFrameReady and
 * leaves the work to a later tick. Input handlers pass events to the KvmControl when one is set,
 * and keys go there only while its gate is open.
 */
#include "ui/PreviewView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "core/display_cache.h"
#include "core/kvm_control.h"
#include "core/reception_state.h"
#include "ui/key_identity.h"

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
    // Qt no longer clears the view before painting, so paintEvent has to cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 180);
    setFocusPolicy(Qt::StrongFocus);
}

QRect PreviewView::computePictureArea(int width, int height, bool stretch) const {
    float aspect = cache_.cachedAspect;
    // Without a stored aspect the pixel size decides: 1920 x 1080 gives about 1.78. A zero height
    // skips the division.
    if (aspect <= 0.0f && height > 0) aspect = static_cast<float>(width) / static_cast<float>(height);
    const PictureRect r = pictureRect(viewWidth_, viewHeight_, aspect, stretch);
    return {r.x, r.y, r.width, r.height};
}

void PreviewView::prepareFrame() {
    const bool stretch = stretchesPicture(cache_.shapeCode, cache_.cachedAspect, reception_.force16x9On != 0);
    readCachedPicture(cache_, [this, stretch](const CachedPicture& picture) {
        std::lock_guard lock(pictureLock_);
        const QRect area = computePictureArea(picture.width, picture.height, stretch);
        // This runs with pictureLock_ held, and the lock is not recursive: nothing reached from
        // here may call pictureArea() directly. ViewController's geometry request posts its
        // measuring for that reason.
        if (area != pictureArea_ && kvm_ != nullptr) kvm_->geometryChanged();
        pictureArea_ = area;
        // The conversion shrinks but does not enlarge: a 1920 x 1080 picture becomes 960 x 540 in
        // an area of that size, yet stays 1920 x 1080 in a 2560 x 1440 area, where drawImage
        // scales it up. The lower bound of 1 keeps the image valid when the area is empty.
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
    // Until that tick, paintEvent still draws the old picture in its old area.
    cache_.newFrameReady = 1;  // redraw at the new size on the next tick
    if (kvm_ != nullptr) kvm_->geometryChanged();
}

QRect PreviewView::pictureArea() const {
    std::lock_guard lock(pictureLock_);
    return pictureArea_.isEmpty() ? rect() : pictureArea_;
}

// ---- KVM control ----

void PreviewView::setKvmControl(KvmControl* kvm) {
    kvm_ = kvm;
    // Without tracking, Qt reports mouse moves only while a button is held.
    setMouseTracking(kvm != nullptr);
}

void PreviewView::establishKVMGeometry() {
    if (kvm_ == nullptr) return;
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const QRect picture = pictureArea();
    kvm_->establishKVMGeometry({double(origin.x()), double(origin.y()), double(picture.x()), double(picture.y()),
                                double(picture.width()), double(picture.height())});
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
    if (kvm_ == nullptr) return;
    // The second argument tells a release from a press: false here, true in mouseReleaseEvent.
    // Other buttons are dropped.
    if (event->button() == Qt::LeftButton) kvm_->mouseButton(common::KvmButton::Left, false);
    if (event->button() == Qt::RightButton) kvm_->mouseButton(common::KvmButton::Right, false);
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (kvm_ == nullptr) return;
    if (event->button() == Qt::LeftButton) kvm_->mouseButton(common::KvmButton::Left, true);
    if (event->button() == Qt::RightButton) kvm_->mouseButton(common::KvmButton::Right, true);
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
    // The display tick sends the place; here it is only noted.
    if (kvm_ != nullptr) kvm_->pointerMoved(event->globalPosition().x(), event->globalPosition().y());
}

void PreviewView::wheelEvent(QWheelEvent* event) {
    if (kvm_ == nullptr) return;
    const QPoint delta = event->angleDelta();
    kvm_->scrollWheel(delta.y(), delta.x());
}

void PreviewView::keyPressEvent(QKeyEvent* event) { keyEvent(event, true); }
void PreviewView::keyReleaseEvent(QKeyEvent* event) { keyEvent(event, false); }

void PreviewView::keyEvent(QKeyEvent* event, bool down) {
    if (kvm_ == nullptr || !kvm_->gateOpen()) {
        // An ignored key goes on to the parent widgets, which is how Escape reaches ViewController
        // and ends full screen.
        event->ignore();
        return;
    }
    if (const unsigned modifier = kvmModifierFor(event->key())) {
        // Modifiers travel as a set of flags, not as keys. A repeat must be dropped, or a held
        // Caps Lock would toggle over and over.
        if (event->isAutoRepeat()) return;
        unsigned flags = kvm_->previousModifierFlags();
        if (modifier == common::kKvmModifierCapsLock) {
            if (down) flags ^= modifier;  // each press toggles the lock
        } else {
            flags = down ? flags | modifier : flags & ~modifier;
        }
        kvm_->flagsChanged(flags);
        return;
    }
    kvm_->key(kvmKeyFor(*event), event->text().toStdString(), unmodifiedText(*event), down);
}

bool PreviewView::focusNextPrevChild(bool next) {
    // Qt tries to move the focus first and hands Tab to keyPressEvent only if this returns false.
    if (kvm_ != nullptr && kvm_->gateOpen()) return false;
    return QWidget::focusNextPrevChild(next);
}

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Held for the whole paint, so that prepareFrame cannot replace the image or its area halfway
    // through.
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
    // Source mode copies the pixels without blending, which suffices because RGB32 carries no
    // alpha.
    if (opaque) painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(pictureArea_, picture_);
}

}  // namespace feedviewer
