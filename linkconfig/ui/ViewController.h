// The content of Linkconfig's window: a web view on the pages of the tool's own server.
#pragma once

#include <QString>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

namespace linkconfig {

class ViewController : public QWidget {
    Q_OBJECT
public:
    ViewController(const QString& startAddress, int port, QWidget* parent = nullptr);

    void userPressedPellor();
    void userPressedRVX();
    void gotoSandbox();

private:
    void viewDidLoad(const QString& startAddress);
    void loadPage(const QString& address);

    int port_;
    QWebEngineView* myWebPanel;     // created before the profile, so that its page goes first
    QWebEngineProfile* profile_;
};

}  // namespace linkconfig
