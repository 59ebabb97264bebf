// A web page that keeps navigation among Linkconfig's own pages in the window and hands every
// other address to the default browser.
#pragma once

#include <QWebEnginePage>

namespace linkconfig {

class NavigationPolicyPage : public QWebEnginePage {
    Q_OBJECT
public:
    NavigationPolicyPage(QWebEngineProfile* profile, int port, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    int port_;
};

}  // namespace linkconfig
