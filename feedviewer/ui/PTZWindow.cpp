/*
 * Turns the mouse, keys, sliders and buttons of the camera-control window into calls on the
 * PtzController, and shows what the controller reports back. The constructor builds the controls;
 * windowDidLoad must follow, since it places the window and tells the controller where the movable
 * items rest. Until then, docking and the recording of moves do nothing. The show and
 * moveFocusSlider calls may come from another thread and are passed to the window's own. The
 * docking offset lives in both the controller's state and the settings.
 */
#include "ui/PTZWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>

#include <cmath>

#include "core/monitor_settings.h"
#include "core/ptz_docking.h"
#include "ui/key_identity.h"

namespace feedviewer {
namespace {

constexpr int kWindowWidth = 236;
constexpr int kWindowHeight = 460;
constexpr int kServoSpeedMinimum = 1;
constexpr int kServoSpeedMaximum = 37;  // a speed factor of almost 1
// The knob rests at the centre of the four arrows, (85, 85), and each arrow's centre is 60 away
// from it. The zoom thumb rests at the same height.
const QRect kKnobRest(65, 65, 40, 40);
const QRect kZoomThumbRest(188, 73, 24, 24);

// The frame includes the title bar and borders. QWidget::move also places the frame, so an offset
// measured from these rectangles can be used to move the window.
ScreenFrame frameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    return {double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
}

QPushButton* button(const QString& text, const QRect& at, const char* objectName, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setGeometry(at);
    b->setFocusPolicy(Qt::NoFocus);  // keys go to the window's shortcuts
    return b;
}

// The range is set here, before a caller sets a value: a new QSlider ends at 99 and would cut a
// larger value down to that.
QSlider* slider(const QRect& at, int minimum, int maximum, const char* objectName, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(objectName);
    s->setGeometry(at);
    s->setRange(minimum, maximum);
    s->setFocusPolicy(Qt::NoFocus);
    return s;
}

QLabel* caption(const QString& text, const QRect& at, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(at);
    return l;
}

}  // namespace

PTZWindow::PTZWindow(PtzController& ptz, MonitorSettings& settings, QWidget* mainWindow, QString picturesFolder,
                     std::function<void()> onHide)
    : QWidget(mainWindow, Qt::Tool),
      ptz_(ptz),
      settings_(settings),
      mainWindow_(mainWindow),
      picturesFolder_(std::move(picturesFolder)),
      onHide_(std::move(onHide)) {
    setObjectName("ptzWindow");
    setWindowTitle("Camera Control");
    setFixedSize(kWindowWidth, kWindowHeight);
    // The child controls refuse the focus, so the window has to accept it for the key handlers to
    // be called.
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    palette.setColor(QPalette::WindowText, QColor(225, 228, 234));
    setPalette(palette);
    setAutoFillBackground(true);
    buildControls();
}

// Loads a picture at its first use and keeps it under its name. The choice between 1x and 2x is
// thus made once for each name. A file that cannot be loaded gives a null pixmap, which is kept
// too, so the disk is not tried again.
QPixmap PTZWindow::picture(const QString& name) const {
    const auto known = pictures_.find(name);
    if (known != pictures_.end()) return known->second;
    // The 2x drawing where the screen has twice the pixels, else the 1x one.
    const bool twice = devicePixelRatioF() > 1.0 && QFile::exists(picturesFolder_ + "/" + name + "@2x.png");
    QPixmap pixmap(picturesFolder_ + "/" + name + (twice ? "@2x.png" : ".png"));
    // With a ratio of 2, a 52-pixel picture counts as 26 wide and fills the same place with finer
    // detail.
    pixmap.setDevicePixelRatio(twice ? 2.0 : 1.0);
    pictures_[name] = pixmap;
    return pixmap;
}

// Creates a movable picture and records its place at rest and its unpressed picture's name.
// drawItem works from both: offsets count from the rest position, and the pressed name is derived
// from the stored one.
QLabel* PTZWindow::addItem(int tag, const QRect& rest, const QString& pictureName, const char* objectName) {
    auto* label = new QLabel(this);
    label->setObjectName(objectName);
    label->setGeometry(rest);
    // The picture is fitted to the label's rectangle, so the 40-pixel "Button" picture can also
    // serve as the 24-pixel zoom thumb.
    label->setScaledContents(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);  // the window tracks presses and drags
    label->setPixmap(picture(pictureName));
    items_[tag] = {label, rest, pictureName};
    return label;
}

// Creates the controls at fixed places in the fixed-size window, then connects them. The
// connections come last so that the starting values set on the way are not taken for changes by
// the user.
void PTZWindow::buildControls() {
    addItem(kPtzUpArrow, {72, 12, 26, 26}, "UP", "UpButtonImg");
    addItem(kPtzDownArrow, {72, 132, 26, 26}, "DOWN", "DownButtonImg");
    addItem(kPtzLeftArrow, {12, 72, 26, 26}, "LEFT", "LeftButtonImg");
    addItem(kPtzRightArrow, {132, 72, 26, 26}, "RIGHT", "RightButtonImg");
    addItem(kPtzJoystick, kKnobRest, "Button", "JoyStickImg");
    addItem(kPtzZoomThumb, kZoomThumbRest, "Button", "zoomThumbImg");

    caption("Zoom", {10, 170, 100, 18}, this);
    zoomMinus = button("−", {10, 190, 30, 24}, "zoomMinus", this);
    zoomSlider = slider({45, 190, 150, 24}, 0, 1000, "zoomSlider", this);
    zoomSlider->setValue(ptz_.state().zoomSliderPosition);
    zoomPlus = button("+", {200, 190, 30, 24}, "zoomPlus", this);
    caption("Focus", {10, 222, 100, 18}, this);
    focusMinus = button("−", {10, 242, 30, 24}, "focusMinus", this);
    focusSlider = slider({45, 242, 150, 24}, 0, 1000, "focusSlider", this);
    focusSlider->setValue(ptz_.state().focusPosition);
    focusPlus = button("+", {200, 242, 30, 24}, "focusPlus", this);

    autoButton = button("", {10, 274, 56, 24}, "autoButton", this);
    autoButton->setToolTip("Auto focus (F)");
    storeButton = button("", {170, 274, 56, 24}, "storeButton", this);
    storeButton->setToolTip("Store the next preset pressed (or Alt with a keypad digit)");
    for (QPushButton* b : {autoButton, storeButton}) {
        b->setFlat(true);
        b->setIconSize({56, 24});
    }
    // These two calls give the buttons their first pictures, so they must come after the buttons
    // are made.
    showAutoFocus(false);
    showStoreArmed(false);
    for (int i = 0; i < 9; ++i) {
        // Three presets to a row: i = 5 is row 1, column 2, so preset 6 stands at x = 10 + 148 =
        // 158 and y = 306 + 30 = 336.
        const int row = i / 3, column = i % 3;
        QPushButton* b = button(QString::number(i + 1), {10 + column * 74, 306 + row * 30, 68, 26}, "", this);
        b->setObjectName(QString("preset%1").arg(i + 1));
        b->setToolTip(QString("Preset %1 (keypad %1)").arg(i + 1));
        presets[static_cast<std::size_t>(i)] = b;
        // `i` is captured by value because the loop variable is gone when the button is clicked.
        // Presets count from 1.
        connect(b, &QPushButton::clicked, this, [this, i] { ptz_.userPressedPreset(i + 1); });
    }
    caption("Servo speed", {10, 400, 80, 20}, this);
    servoSpeedSlider = slider({90, 400, 136, 20}, kServoSpeedMinimum, kServoSpeedMaximum, "servoSpeedSlider", this);
    operateInBG = new QCheckBox("Operate in background", this);
    operateInBG->setObjectName("operateInBG");
    operateInBG->setGeometry(10, 428, 162, 24);
    operateInBG->setFocusPolicy(Qt::NoFocus);
    hideWindow = button("Hide", {176, 428, 50, 24}, "hideWindow", this);

    // valueChanged also fires when code sets the value, not only on a drag. That is why
    // moveFocusSlider blocks the signals while it moves its slider.
    connect(zoomSlider, &QSlider::valueChanged, this, [this](int value) { ptz_.userChangedZoom(value); });
    // Held zoom buttons zoom; releasing them stops.
    connect(zoomPlus, &QPushButton::pressed, this, [this] { ptz_.userPressedZoomPlus(); });
    connect(zoomMinus, &QPushButton::pressed, this, [this] { ptz_.userPressedZoomMinus(); });
    // Releasing either button only sets a flag in the controller's state; no controller method is
    // called here.
    for (QPushButton* b : {zoomPlus, zoomMinus})
        connect(b, &QPushButton::released, this, [this] { ptz_.state().zoomStop = 1; });
    connect(focusSlider, &QSlider::valueChanged, this, [this](int value) { ptz_.userChangedFocus(value); });
    // Focus steps on a complete click, unlike zoom, which acts as soon as the button goes down.
    connect(focusPlus, &QPushButton::clicked, this, [this] { ptz_.userPressedFocusPlus(); });
    connect(focusMinus, &QPushButton::clicked, this, [this] { ptz_.userPressedFocusMinus(); });
    connect(autoButton, &QPushButton::clicked, this, [this] { ptz_.userPressedAutoFocus(); });
    connect(storeButton, &QPushButton::clicked, this, [this] { ptz_.userPressedStore(); });
    connect(servoSpeedSlider, &QSlider::valueChanged, this, &PTZWindow::userChangedServoSpeed);
    connect(operateInBG, &QCheckBox::toggled, this, &PTZWindow::userChangedBGStatePref);
    connect(hideWindow, &QPushButton::clicked, this, &PTZWindow::userPressedHide);
}

// Brings the stored settings into the window and the controller. The order matters: the offset is
// restored before the window is placed by it, and the loaded mark is set last.
void PTZWindow::windowDidLoad() {
    PtzControlState& state = ptz_.state();
    state.dockingOffsetX = settings_.ptzWindowRelativeToScreenLeft;
    state.dockingOffsetY = settings_.ptzWindowRelativeToScreenTop;
    const ScreenPoint at = dockedTopLeft(frameOf(*mainWindow_), state.dockingOffsetX, state.dockingOffsetY);
    move(static_cast<int>(at.x), static_cast<int>(at.y));
    {
        // Without the blocker, setting the slider would call userChangedServoSpeed, which writes
        // the setting and calls the controller before its own windowDidLoad has run.
        const QSignalBlocker quiet(servoSpeedSlider);
        servoSpeedSlider->setValue(settings_.servoSpeed);
    }
    {
        // The blocker keeps the restored tick from being written back as if the user had changed
        // it.
        const QSignalBlocker quiet(operateInBG);
        operateInBG->setChecked(state.backgroundOperation != 0);
    }
    // The mouse handlers pass on coordinates alone, so this list tells the controller where each
    // tag lies. Both use the window's own coordinates.
    std::vector<PtzItem> items;
    for (const auto& [tag, item] : items_) {
        items.push_back({tag, {double(item.rest.x()), double(item.rest.y()), double(item.rest.width()),
                               double(item.rest.height())}});
    }
    ptz_.windowDidLoad(std::move(items), settings_.servoSpeed);
    // Set after the move above, so that on the first load moveEvent does not record the program's
    // own placement.
    loaded_ = true;
}

void PTZWindow::showMe() {
    show();
    raise();
}

void PTZWindow::hideMe() { hide(); }

// Puts the window back at its stored offset from the main window. It does nothing before loading
// or while the state reports no PTZ support.
void PTZWindow::dockBesideMainWindow() {
    if (!loaded_ || ptz_.state().ptzSupported == 0) return;
    const PtzControlState& state = ptz_.state();
    const ScreenPoint at = dockedTopLeft(frameOf(*mainWindow_), state.dockingOffsetX, state.dockingOffsetY);
    move(static_cast<int>(at.x), static_cast<int>(at.y));
}

void PTZWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves before loading, while hidden or without PTZ support are not recorded, so they cannot
    // overwrite the stored offset.
    if (!loaded_ || !isVisible() || ptz_.state().ptzSupported == 0) return;
    // Where the user put it, kept as the offset from the main window's top-right corner.
    const ScreenPoint offset = dockingOffset(frameOf(*mainWindow_), frameOf(*this));
    // The state's copy serves dockBesideMainWindow during this run, and the settings' copy is what
    // windowDidLoad reads.
    ptz_.state().dockingOffsetX = offset.x;
    ptz_.state().dockingOffsetY = offset.y;
    settings_.ptzWindowRelativeToScreenLeft = static_cast<int>(offset.x);
    settings_.ptzWindowRelativeToScreenTop = static_cast<int>(offset.y);
}

// The setting keeps the speed for the next load, and the controller gets it for use now.
void PTZWindow::userChangedServoSpeed(int speed) {
    settings_.servoSpeed = speed;
    ptz_.setServoSpeed(speed);
}

void PTZWindow::userChangedBGStatePref(bool on) { ptz_.state().backgroundOperation = on ? 1 : 0; }

void PTZWindow::userPressedHide() {
    hideMe();
    // The callback runs for the Hide button only; a plain hideMe does not report. The test is
    // needed because calling an empty std::function throws.
    if (onHide_) onHide_();
}

// ---- what the controller shows; from any thread ----

void PTZWindow::showItem(int tag, double dx, double dy, bool pressed) {
    // On the window's own thread the item is drawn at once. Other threads queue the call with
    // copied values, so widgets and the picture store are touched by one thread only and need no
    // lock.
    if (QThread::currentThread() == thread()) {
        drawItem(tag, dx, dy, pressed);
        return;
    }
    QMetaObject::invokeMethod(this, [this, tag, dx, dy, pressed] { drawItem(tag, dx, dy, pressed); }, Qt::QueuedConnection);
}

void PTZWindow::drawItem(int tag, double dx, double dy, bool pressed) {
    const auto found = items_.find(tag);
    // An unknown tag is ignored.
    if (found == items_.end()) return;
    const Item& item = found->second;
    // The offset is y up; the window's y grows downwards.
    item.label->move(item.rest.topLeft() + QPoint(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(-dy))));
    // The pictures come from the store after their first use, so repeated movement does not read
    // files.
    item.label->setPixmap(picture(pressed ? item.picture + "-ON" : item.picture));
}

// Shows a focus position set by the controller. The signals are blocked because setValue would
// otherwise send the position back through userChangedFocus. The auto picture is switched off in
// the same step, so slider and button change together.
void PTZWindow::moveFocusSlider(int position) {
    QMetaObject::invokeMethod(this, [this, position] {
        const QSignalBlocker quiet(focusSlider);
        focusSlider->setValue(position);
        showAutoFocus(false);
    }, QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

// Choosing the picture happens inside the passed function, on the window's thread, because
// picture() changes the shared store. A call from that thread takes effect before this returns.
void PTZWindow::showAutoFocus(bool on) {
    QMetaObject::invokeMethod(this, [this, on] { autoButton->setIcon(QIcon(picture(on ? "AUTOON" : "AUTO"))); },
                              QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

// Works as showAutoFocus does, with the red picture while a store is armed.
void PTZWindow::showStoreArmed(bool armed) {
    QMetaObject::invokeMethod(this, [this, armed] { storeButton->setIcon(QIcon(picture(armed ? "STORERED" : "STORE"))); },
                              QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

// ---- mouse and keys ----

void PTZWindow::mousePressEvent(QMouseEvent* event) {
    // Presses on the sliders and buttons are handled by those widgets. Presses on the arrows, knob
    // and thumb come through to here because their labels let mouse events pass.
    if (event->button() != Qt::LeftButton) return;
    ptz_.mouseDown(event->position().x(), event->position().y());
}

void PTZWindow::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no single button, so the set of held buttons is tested here, where press
    // and release test `button()`.
    if (!(event->buttons() & Qt::LeftButton)) return;
    ptz_.mouseDragged(event->position().x(), event->position().y());
}

void PTZWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    ptz_.mouseUp();
}

void PTZWindow::keyPressEvent(QKeyEvent* event) {
    int preset = 0;
    const PtzKey key = ptzKeyFor(*event, preset);
    // Keys without a meaning here go to the base class, which lets Qt offer them to the parent.
    if (key == PtzKey::other) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Repeated presses of a held key are passed on as well; only repeated releases are filtered,
    // in keyReleaseEvent.
    ptz_.keyDown(key, preset, (event->modifiers() & Qt::AltModifier) != 0);
}

void PTZWindow::keyReleaseEvent(QKeyEvent* event) {
    // A held key repeats its presses only: its release ends the movement.
    if (event->isAutoRepeat()) return;
    // ptzKeyFor needs somewhere to put the preset number, but a release does not use it.
    int preset = 0;
    ptz_.keyUp(ptzKeyFor(*event, preset));
}

void PTZWindow::paintEvent(QPaintEvent*) {
    // The window paints before its children, so the knob, arrows and thumb appear on top of what
    // is drawn here.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The joystick's well and the zoom thumb's track.
    p.setPen(QPen(QColor(90, 94, 104), 1.5));
    p.setBrush(QColor(40, 42, 48));
    // QRect::center() rounds down: for pixels 65 to 104 it gives 84, and the added 0.5 makes 84.5,
    // midway between the first and last.
    p.drawEllipse(QPointF(kKnobRest.center()) + QPointF(0.5, 0.5), 72, 72);
    const double x = kZoomThumbRest.center().x() + 0.5;
    // The track reaches 37 above and below the thumb's centre, plus 12 for half the thumb's
    // height: from 35.5 to 133.5.
    const double top = kZoomThumbRest.center().y() + 0.5 - 37 - 12, bottom = kZoomThumbRest.center().y() + 0.5 + 37 + 12;
    p.drawRoundedRect(QRectF(x - 8, top, 16, bottom - top), 8, 8);
    p.setPen(QColor(160, 164, 172));
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    // The letters stand just outside the track's ends, centred on it.
    p.drawText(QRectF(x - 20, top - 14, 40, 12), Qt::AlignCenter, "T");
    p.drawText(QRectF(x - 20, bottom + 2, 40, 12), Qt::AlignCenter, "W");
}

}  // namespace feedviewer
