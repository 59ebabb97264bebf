// The metadata viewer: a window with the metadata texts that arrive, one per line.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace feedviewer {

class metadataView final : public QWidget {
    Q_OBJECT
public:
    explicit metadataView(QWidget* parent = nullptr);
    void appendToMyTextView(const QString& text);
    void clearMyTextView();
    QString text() const;

private:
    QPlainTextEdit* mylogtext_;
};

}  // namespace feedviewer
