/*
 * Shows incoming text in a read-only, fixed-width log that follows its newest end.
 */
#include "ui/metadataView.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace feedviewer {

metadataView::metadataView(QWidget* parent) : QWidget(parent, Qt::Window), mylogtext_(new QPlainTextEdit(this)) {
    setWindowTitle("Metadata");
    setObjectName("metadataView");
    mylogtext_->setObjectName("mylogtext");
    mylogtext_->setReadOnly(true);
    mylogtext_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(mylogtext_);
    resize(560, 360);
}

void metadataView::appendToMyTextView(const QString& text) {
    // textCursor() returns a copy, so moving it leaves the widget's own cursor alone. insertText
    // adds no line break; the caller's text must bring it.
    QTextCursor cursor = mylogtext_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // Scrolls to the end after each insertion, even if the user had scrolled up.
    mylogtext_->verticalScrollBar()->setValue(mylogtext_->verticalScrollBar()->maximum());
}

void metadataView::clearMyTextView() { mylogtext_->clear(); }

QString metadataView::text() const { return mylogtext_->toPlainText(); }

}  // namespace feedviewer
