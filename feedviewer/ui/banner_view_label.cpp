#include <QLabel>

#include "ui/banner_view.h"

namespace feedviewer {

// Built without a web engine: the banner is the program's name.
QWidget* createBannerView(const QString&, QWidget* parent) {
    auto* label = new QLabel("<b>Feedviewer</b><br><small>RVX stream monitor</small>", parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void prepareBannerRendering() {}

}  // namespace feedviewer
