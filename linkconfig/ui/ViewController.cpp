/*
 * Fills a widget with a web view whose loads all go through loadPage. The constructor sets up the
 * profile and layout, then calls viewDidLoad, which installs the page that filters navigation
 * before loading the first address. The site links bypass the view and open through the desktop.
 */
#include "ui/ViewController.h"

#include "core/navigation_policy.h"
#include "ui/NavigationPolicyPage.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

namespace linkconfig {

ViewController::ViewController(const QString& startAddress, int port, QWidget* parent)
    : QWidget(parent),
      port_(port),
      myWebPanel(new QWebEngineView(this)),
      // In memory only, without an HTTP cache: every load fetches the pages afresh from the server.
      profile_(new QWebEngineProfile(this)) {
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(myWebPanel);
    viewDidLoad(startAddress);
}

void ViewController::userPressedPellor() { QDesktopServices::openUrl(QUrl(kMakerSiteAddress)); }

void ViewController::userPressedRVX() { QDesktopServices::openUrl(QUrl(kProtocolSiteAddress)); }

void ViewController::gotoSandbox() {
    std::printf("Loading Sandbox Error Message\n");
    std::fflush(stdout);
    // Passing true asks for the sandboxed start page whatever the store's real state is.
    loadPage(QString::fromStdString(startPageAddress(true, port_)));
}

void ViewController::viewDidLoad(const QString& startAddress) {
    // Owned by the view, so it is destroyed with it, before the profile it uses.
    myWebPanel->setPage(new NavigationPolicyPage(profile_, port_, myWebPanel));
    loadPage(startAddress);
}

void ViewController::loadPage(const QString& address) { myWebPanel->load(QUrl(address)); }

}  // namespace linkconfig
