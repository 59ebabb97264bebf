// The banner in the control panel: a web page (by default the one delivered with the program)
// whose links lead nowhere.
#pragma once

#include <QWidget>

namespace feedviewer {

QWidget* createBannerView(const QString& address, QWidget* parent);

// Before the application object exists: how the banner is drawn.
void prepareBannerRendering();

}  // namespace feedviewer
