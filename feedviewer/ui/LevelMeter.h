// A level indicator: a vertical bar of the linear peak level, full scale 1.0, green to red.
#pragma once

#include <QWidget>

namespace feedviewer {

class LevelMeter final : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);
    void setLevel(float level);
    float level() const { return level_; }
    QSize sizeHint() const override { return {10, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = 0.0f;
};

}  // namespace feedviewer
