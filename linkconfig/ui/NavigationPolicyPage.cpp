/*
 * Lets the page load an address that is empty or that navigationStaysInWindow accepts for its
 * port; other addresses are printed, opened through the desktop's handler and refused here.
 */
#include "ui/NavigationPolicyPage.h"

#include "core/navigation_policy.h"

#include <QDesktopServices>

#include <cstdio>

namespace linkconfig {

NavigationPolicyPage::NavigationPolicyPage(QWebEngineProfile* profile, int port, QObject* parent)
    : QWebEnginePage(profile, parent), port_(port) {}

bool NavigationPolicyPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    // Keeps the bytes alive for the string view below.
    const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
    if (address.isEmpty() || navigationStaysInWindow(std::string_view(address.constData(), address.size()), port_))
        return true;
    std::printf("%s\n", address.constData());
    std::fflush(stdout);
    QDesktopServices::openUrl(url);
    return false;
}

}  // namespace linkconfig
