// The video view: draws the display cache's picture, fit to the view or stretched when 16:9 is
// forced, over the screen background when the picture is transparent.
#pragma once

#include "core/picture_converter.h"

#include <QImage>
#include <QWidget>

struct DisplayCache;
struct ReceptionState;

class PreviewView final : public QWidget {
    Q_OBJECT
public:
    PreviewView(DisplayCache& cache, const ReceptionState& reception, QWidget* parent = nullptr);

    // Main thread, once per display tick that found a new picture: converts the cached picture
    // at the size it is drawn and schedules a repaint.
    void displayFrame();
    void resetLayerAspect();
    void setScreenBackgroundShown(bool shown);

    // Reserved for the camera and KVM controls that work on the picture.
    QRect pictureArea() const { return pictureArea_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect computePictureArea(int width, int height) const;

    DisplayCache& cache_;
    const ReceptionState& reception_;
    PictureConverter converter_;
    QImage picture_;  // reallocated only when the drawn size changes
    QRect pictureArea_;
    bool backgroundShown_ = true;
    bool stretch_ = false;
};
