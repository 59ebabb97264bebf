// What the picture says when it has nothing current to show: "NO SIGNAL" and the source's name
// over the dimmed last frame when frames stopped coming, or how to choose a source when none is
// chosen. It lies over the video view and lets the mouse through to it.
#pragma once

#include <QString>
#include <QWidget>

namespace feedviewer {

class SignalOverlay final : public QWidget {
    Q_OBJECT
public:
    enum class State { Picture, NoSignal, NoSource };

    explicit SignalOverlay(QWidget* view);
    void setState(State state, const QString& source_name = {});
    State state() const { return state_; }
    QString sourceName() const { return sourceName_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State state_ = State::Picture;
    QString sourceName_;
};

}  // namespace feedviewer
