// The video view: draws the display cache's picture, fit to the view or stretched when 16:9 is
// forced, over the screen background when the picture is transparent.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <mutex>

#include "core/picture_converter.h"

namespace feedviewer {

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

    // Reserved for the camera and KVM controls that work on the picture.
    QRect pictureArea() const { return pictureArea_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect computePictureArea(int width, int height, bool stretch) const;

    DisplayCache& cache_;
    const ReceptionState& reception_;
    PictureConverter converter_;     // used under pictureLock_ only
    std::atomic<int> viewWidth_{0};  // the view's size for the display thread, set on resize
    std::atomic<int> viewHeight_{0};
    std::mutex pictureLock_;  // the converted picture and its place, shared with the display thread
    QImage picture_;          // reallocated only when the drawn size changes
    QRect pictureArea_;
    QBrush background_;
    bool backgroundShown_ = true;
};

}  // namespace feedviewer
