/*
 * Places a ViewController in the middle of the window and arranges the actions it holds in the
 * menu bar. The controller makes its actions in its own constructor, so it has to exist before
 * buildMenus() reads them.
 */
#include "ui/MainWindow.h"

#include <QApplication>
#include <QMenuBar>

#include "core/engine_settings.h"
#include "core/source_name.h"

namespace patternfeed {

MainWindow::MainWindow(const ProgramSettings& settings, bool headless)
    : controller_(new ViewController(settings, headless)) {
    setObjectName(QStringLiteral("MainWindow"));
    // A first title; ViewController::setSourceNaming() replaces it once the engine reports a name.
    setWindowTitle(QString::fromStdString(sourceName(engineSettings().source_name_suffix)));
    // The window takes ownership here, so controller_ is a plain pointer that needs no delete.
    setCentralWidget(controller_);
    buildMenus();
}

void MainWindow::buildMenus() {
    ViewController* c = controller_;
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(c->customPictureAction);
    file->addAction(c->uhdResolutionTestAction);
    file->addSeparator();
    QMenu* convert = file->addMenu(QStringLiteral("Convert PNG to Raw File"));
    for (QAction* action : c->conversionActions) convert->addAction(action);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"), QKeySequence::Quit, qApp, &QApplication::closeAllWindows);
    // On macOS this role moves the command to the application menu.
    quit->setMenuRole(QAction::QuitRole);

    QMenu* pattern = menuBar()->addMenu(QStringLiteral("&Pattern"));
    pattern->addAction(c->sixteenBitTestAction);
    pattern->addSeparator();
    pattern->addAction(c->animationAction);
    pattern->addAction(c->animation2Action);

    QMenu* metadata = menuBar()->addMenu(QStringLiteral("&Metadata"));
    metadata->addAction(c->customMetadataAction);
    metadata->addSection(QStringLiteral("Colour information on every frame"));
    for (QAction* action : {c->sdrAction, c->hlgAction, c->pqAction}) metadata->addAction(action);

    QMenu* test = menuBar()->addMenu(QStringLiteral("&Test"));
    test->addAction(c->benchmarkAction);
    test->addAction(c->ptzEmulationAction);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    for (std::size_t i = 0; i < c->linkActions.size(); ++i) {
        // Link values serve as positions in linkActions, so the order of both has to stay the same
        // for the separator to land before the right entry.
        if (i == static_cast<std::size_t>(Link::ProtocolOwner)) help->addSeparator();
        help->addAction(c->linkActions[i]);
    }
}

}  // namespace patternfeed
