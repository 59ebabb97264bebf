// The video view: draws the display cache's picture, fit to the view or stretched when 16:9 is
// forced, over the screen background when the picture is transparent.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <mutex>

#include "core/picture_converter.h"

namespace feedviewer {

class KvmControl;
struct DisplayCache;
struct ReceptionState;

class PreviewView final : public QWidget {
    Q_OBJECT
public:
    PreviewView(DisplayCache& cache, const ReceptionState& reception, QWidget* parent = nullptr);

    // Converts the cached picture at the size it is drawn: on the display thread at a tick that
    // found a new picture, or on the receiving thread when the low-latency path puts a frame up as
    // it arrives (the picture locks keep the two apart). The conversion stays off the main thread
    // so that a busy stream never holds up the window's own events (a close from the window
    // manager among them).
    void prepareFrame();
    void resetLayerAspect();
    void setScreenBackgroundShown(bool shown);

    // Where the picture is drawn inside the view; the whole view before the first picture.
    QRect pictureArea() const;

    // KVM control: the view's mouse, wheel and keys go to `kvm` (set before the view is shown).
    void setKvmControl(KvmControl* kvm);
    // Measures where the view and its picture are on the screen for KVM control (main thread).
    void establishKVMGeometry();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // While KVM control is on, Tab goes to the source rather than to the next control.
    bool focusNextPrevChild(bool next) override;

private:
    void keyEvent(QKeyEvent* event, bool down);
    QRect computePictureArea(int width, int height, bool stretch) const;

    DisplayCache& cache_;
    const ReceptionState& reception_;
    PictureConverter converter_;     // used under pictureLock_ only
    std::atomic<int> viewWidth_{0};  // the view's size for the display thread, set on resize
    std::atomic<int> viewHeight_{0};
    mutable std::mutex pictureLock_;  // the converted picture and its place, shared with the display thread
    QImage picture_;          // reallocated only when the drawn size changes
    QRect pictureArea_;
    QBrush background_;
    bool backgroundShown_ = true;
    KvmControl* kvm_ = nullptr;
};

}  // namespace feedviewer
