#include <QCoreApplication>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

#include "core/source_list.h"
#include "ui/banner_view.h"

namespace feedviewer {
namespace {

// Only the banner page itself is shown: clicks inside it lead nowhere.
class BannerPage final : public QWebEnginePage {
public:
    BannerPage(QString address, QObject* parent) : QWebEnginePage(parent), address_(std::move(address)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return filterMatches(url.toString().toStdString(), address_.toStdString()).has_value();
    }

private:
    QString address_;
};

}  // namespace

void prepareBannerRendering() {
    // Chromium's sandbox cannot run as root (CI); users keep it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The banner is a small page: drawn in software, so that no GL context on the main thread
    // competes with the rest of the window for the X connection (Mesa can stall on it).
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

QWidget* createBannerView(const QString& address, QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    auto* page = new BannerPage(address, view);
    page->setBackgroundColor(Qt::transparent);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->load(QUrl(address));
    return view;
}

}  // namespace feedviewer
