// Building Patternfeed's window: the readings strip on top, the picture, pattern and audio groups
// beside each other, the metadata groups under them and the links at the bottom.
#include <QActionGroup>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/animations.h"
#include "core/control_actions.h"
#include "core/pattern_actions.h"
#include "core/png_import.h"
#include "ui/ViewController.h"

namespace patternfeed {
namespace {

constexpr int kMidiFirstNote = 60;  // middle C
// The keyboard covers first note up to first note plus count, end excluded: 60 + 13 gives the keys
// 60 to 72.
constexpr int kMidiKeyCount = 13;   // one octave and the next C

// The number does double duty: it labels the slider and becomes the tail of its object name, from
// which userChangedMIDISlider reads it back.
struct MidiController {
    int number;
    const char* name;
};
// One slider is made per entry, left to right in this order. The size is part of the type, so a
// fifth controller also needs the 4 raised.
constexpr std::array<MidiController, 4> kMidiControllers = {{{1, "Mod"}, {7, "Volume"}, {10, "Pan"}, {11, "Expr"}}};

// Returns a box without a parent; the layout it is put in later hands it to the surrounding group.
// Item order matters where a handler passes on the index, as the one for miscMetadataSelector
// does. Texts go through UTF-8 because some hold signs such as × and …, while object names are
// plain ASCII.
QComboBox* popUp(const char* name, std::initializer_list<const char*> items) {
    auto* pop = new QComboBox;
    pop->setObjectName(QLatin1String(name));
    for (const char* item : items) pop->addItem(QString::fromUtf8(item));
    return pop;
}

// The caller connects the button and places it in a layout, which also settles its ownership.
QPushButton* patternButton(const char* name, const char* title, const char* tip) {
    auto* button = new QPushButton(QString::fromUtf8(title));
    button->setObjectName(QLatin1String(name));
    button->setToolTip(QString::fromUtf8(tip));
    button->setMinimumHeight(34);
    return button;
}

// Both texts are turned into QStrings before returning, so buildGpiGroup can pass c_str() of
// temporary strings.
QCheckBox* checkBox(const char* name, const char* title) {
    auto* check = new QCheckBox(QString::fromUtf8(title));
    check->setObjectName(QLatin1String(name));
    return check;
}

// Setting the layout makes the box the parent of the widgets in it, nested layouts included. This
// is where the parentless controls of a group get their owner.
QGroupBox* group(const char* title, QLayout* layout) {
    auto* box = new QGroupBox(QString::fromUtf8(title));
    box->setLayout(layout);
    return box;
}

// The growth policy is set explicitly because its default depends on the style; with it, combo
// boxes and sliders fill the width of the field column.
QFormLayout* formLayout() {
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// One reading: a small caption over a large value.
QWidget* readingTile(const char* caption, QLabel* value) {
    auto* tile = new QFrame;
    tile->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* title = new QLabel(QString::fromUtf8(caption));
    // Both fonts start from the label's own font and are scaled, so the tile follows the desktop's
    // font size: 10 pt gives a caption of 8.5 pt and a value of 16 pt.
    QFont small = title->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    small.setCapitalization(QFont::AllUppercase);
    title->setFont(small);
    // A palette role instead of a fixed colour keeps the caption muted in light and dark themes
    // alike.
    title->setForegroundRole(QPalette::PlaceholderText);
    QFont large = value->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    value->setFont(large);
    // Lets the user mark a reading with the mouse and copy it.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title);
    layout->addWidget(value);
    return tile;
}

// The dash stands until a first reading is set. The minimum width keeps a tile from shrinking to
// the width of a short text.
QLabel* readingValue(const char* name) {
    auto* label = new QLabel(QStringLiteral("–"));
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(160);
    return label;
}

// Splits the note into a step within the octave and an octave number in which note 60 is C4: 60 %
// 12 = 0 gives C and 60 / 12 - 1 gives 4, while 61 is C♯4 and 72 is C5. The note must not be
// negative, as the remainder would then index before the table.
QString noteName(int note) {
    static const char* const names[] = {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"};
    return QString::fromUtf8(names[note % 12]) + QString::number(note / 12 - 1);
}

// The five steps are the ones noteName writes with a sharp: 61 % 12 = 1 is black, 64 % 12 = 4 (E)
// is white.
bool isBlackKey(int note) {
    const int step = note % 12;
    return step == 1 || step == 3 || step == 6 || step == 8 || step == 10;
}

// The owner becomes the action's parent. If it is a QActionGroup, Qt also adds the action to that
// group, which the colour actions rely on.
QAction* menuAction(QObject* owner, const char* title, const char* name) {
    auto* action = new QAction(QString::fromUtf8(title), owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

}  // namespace

// Has to run before buildControls: helpButton indexes linkActions, and buildMetadataGroup puts the
// custom metadata and colour actions behind its buttons. The link tool tips read settings_, so the
// addresses must be loaded by then.
void ViewController::buildMenuActions() {
    customPictureAction = menuAction(this, "Send PNG Picture…", "customPictureAction");
    // The platform's standard shortcut for opening a file, Ctrl+O on most desktops.
    customPictureAction->setShortcut(QKeySequence::Open);
    connect(customPictureAction, &QAction::triggered, this, &ViewController::userPressedCustom);
    uhdResolutionTestAction = menuAction(this, "Send UHD Resolution Test", "uhdResolutionTestAction");
    connect(uhdResolutionTestAction, &QAction::triggered, this, &ViewController::userSelectedLoadUHDResolutionTest);

    // One action per table entry. The lambda copies the index i, and userSelectedPNGConversion
    // looks the same entry up again, so the labels and the work done come from one table.
    for (std::size_t i = 0; i < kPngConversions.size(); ++i) {
        const PngConversion& command = kPngConversions[i];
        const QString output = command.output == ConversionOutput::P216 ? QStringLiteral("16-bit P216") : QStringLiteral("UYVY");
        auto* action = new QAction(QStringLiteral("PNG %1×%2 to %3…").arg(command.width).arg(command.height).arg(output), this);
        action->setObjectName(qStringFrom(command.action));
        connect(action, &QAction::triggered, this, [this, i] { userSelectedPNGConversion(i); });
        conversionActions.push_back(action);
    }

    sixteenBitTestAction = menuAction(this, "16-Bit HDR Test Picture", "sixteenBitTestAction");
    // The check mark flips before triggered is emitted. Setting it from code with setChecked does
    // not emit triggered, so the mark can be brought in line with the state without running the
    // handler.
    sixteenBitTestAction->setCheckable(true);
    connect(sixteenBitTestAction, &QAction::triggered, this, [] { userRequested16BitTest(); });
    // The first two animations have actions of their own; their titles come from the table that
    // also fills animationSelector, so both places show the same words.
    animationAction = new QAction(QStringLiteral("Play “%1”").arg(qStringFrom(animationKinds()[0].title)), this);
    animationAction->setObjectName(QStringLiteral("animationAction"));
    connect(animationAction, &QAction::triggered, this, [] { userSelectedAnimation(); });
    animation2Action = new QAction(QStringLiteral("Play “%1”").arg(qStringFrom(animationKinds()[1].title)), this);
    animation2Action->setObjectName(QStringLiteral("animation2Action"));
    connect(animation2Action, &QAction::triggered, this, [] { userSelectedAnimation2(); });

    customMetadataAction = menuAction(this, "Send Custom Metadata…", "customMetadataAction");
    customMetadataAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(customMetadataAction, &QAction::triggered, this, &ViewController::userSelectedCustomMetadata);
    // There is no way back to "no colour information": once chosen, every frame carries one.
    auto* colours = new QActionGroup(this);
    // With the group as owner the three actions exclude each other: checking HLG unchecks SDR, and
    // choosing the checked one again leaves it checked.
    sdrAction = menuAction(colours, "SDR (BT.709)", "sdrAction");
    hlgAction = menuAction(colours, "HLG (BT.2100)", "hlgAction");
    pqAction = menuAction(colours, "PQ (BT.2100)", "pqAction");
    for (QAction* action : {sdrAction, hlgAction, pqAction}) {
        action->setCheckable(true);
        // Takes the part before the first space, so "SDR (BT.709)" gives "SDR". Menus show the
        // full text, while a QToolButton shows the icon text of its default action.
        action->setIconText(action->text().section(QLatin1Char(' '), 0, 0));  // the window's buttons show "SDR" ...
    }
    connect(sdrAction, &QAction::triggered, this, [] { userSelectedSDR(); });
    connect(hlgAction, &QAction::triggered, this, [] { userSelectedHLG(); });
    connect(pqAction, &QAction::triggered, this, [] { userSelectedPQ(); });

    benchmarkAction = menuAction(this, "Enable Benchmark Modes", "benchmarkAction");
    connect(benchmarkAction, &QAction::triggered, this, &ViewController::userEnabledBenchmark);
    ptzEmulationAction = menuAction(this, "Emulate PTZ Camera", "ptzEmulationAction");
    ptzEmulationAction->setCheckable(true);
    connect(ptzEmulationAction, &QAction::triggered, this, &ViewController::userEnabledPTZEmulation);

    // Actions are appended in table order, and helpButton uses a Link value as the index, so the
    // table must follow the order of the enum.
    for (const LinkSetting& link : linkSettings()) {
        auto* action = new QAction(QString::fromUtf8(link.title), this);
        action->setToolTip(settings_.address(link.link));
        // The Link is copied into the lambda, since the loop's reference is gone by the time the
        // action is triggered.
        connect(action, &QAction::triggered, this, [this, which = link.link] { openLink(which); });
        linkActions.push_back(action);
    }
}

// Assembles the window from groups that each build and connect their own controls. The stretch
// factors share the width: the three upper groups get equal parts, while below them GPI has no
// factor and MIDI has twice that of DMX or metadata.
void ViewController::buildControls() {
    auto* top = new QHBoxLayout;
    top->addWidget(buildPictureGroup(), 1);
    top->addWidget(buildPatternGroup(), 1);
    top->addWidget(buildAudioGroup(), 1);

    auto* metadata = new QHBoxLayout;
    metadata->addWidget(buildGpiGroup());
    metadata->addWidget(buildMidiGroup(), 2);
    metadata->addWidget(buildDmxGroup(), 1);
    metadata->addWidget(buildMetadataGroup(), 1);

    // Given this as parent, the layout is installed on the view, and the widgets and nested
    // layouts added to it become the view's own.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildReadings());
    layout->addLayout(top);
    layout->addLayout(metadata);
    // Takes up the spare height, so the link row stays at the bottom edge when the window grows.
    layout->addStretch(1);
    layout->addWidget(buildLinkRow());
}

// Creates the three value labels as members so that later updates can reach them, and below them a
// notice that starts out hidden.
QWidget* ViewController::buildReadings() {
    frameRateDisplay = readingValue("frameRateDisplay");
    dataRateDisplay = readingValue("dataRateDisplay");
    connectionsDisplay = readingValue("connectionsDisplay");
    auto* readings = new QWidget;
    auto* column = new QVBoxLayout(readings);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(readingTile("Frame rate", frameRateDisplay), 1);
    row->addWidget(readingTile("Data rate", dataRateDisplay), 1);
    row->addWidget(readingTile("Receivers", connectionsDisplay), 1);
    column->addLayout(row);

    // What became of the source's name, when it is not what the program was asked for.
    sourceNameNotice = new QFrame;
    sourceNameNotice->setObjectName(QStringLiteral("sourceNameNotice"));
    sourceNameNotice->setFrameShape(QFrame::StyledPanel);
    // The object name in the selector confines the yellow background to this frame. The label rule
    // reaches the labels inside it, including the "Source" caption the form makes, so dark text on
    // the light ground stays readable in a dark theme too.
    sourceNameNotice->setStyleSheet(QStringLiteral("#sourceNameNotice { background: #fff4ce; } QLabel { color: #5c4400; }"));
    sourceNameNote = new QLabel;
    sourceNameNote->setObjectName(QStringLiteral("sourceNameNote"));
    sourceNameNote->setWordWrap(true);
    sourceNameField = new QLineEdit;
    sourceNameField->setObjectName(QStringLiteral("sourceNameField"));
    // A read-only field still lets the user select and copy the name.
    sourceNameField->setReadOnly(true);
    auto* notice = new QFormLayout(sourceNameNotice);
    notice->setContentsMargins(8, 6, 8, 6);
    notice->addRow(sourceNameNote);
    notice->addRow(QStringLiteral("Source"), sourceNameField);
    // Without an explicit hide the notice would appear together with its parent. While hidden it
    // takes no room in the column.
    sourceNameNotice->hide();
    column->addWidget(sourceNameNotice);
    return readings;
}

// The controls start at 25 fps, 1920×1080 and interlaced; the format needs no call, because a
// combo box selects its first item when it is filled.
QWidget* ViewController::buildPictureGroup() {
    frameRatePop = popUp("frameRatePop", {"1 fps", "25 fps", "29.97 fps", "30 fps", "50 fps", "59.94 fps", "60 fps"});
    frameRatePop->setCurrentIndex(1);
    frameSizePop = popUp("frameSizePop", {"2160 lines (3840×2160)", "1080 lines (1920×1080)", "720 lines (1280×720)",
                                          "576 lines (720×576)", "486 lines (720×486)"});
    frameSizePop->setCurrentIndex(1);
    frameFormatPop = popUp("frameFormatPop", {"Interlaced", "Progressive", "Separate fields"});
    anamorphicCheck = checkBox("anamorphicCheck", "Anamorphic 16:9");
    // QComboBox emits activated when the user picks an item, even the current one, but not on
    // setCurrentIndex. Code can therefore set these boxes without running the handlers; clicked on
    // the check box behaves the same way towards setChecked.
    connect(frameRatePop, &QComboBox::activated, this, &ViewController::userPressedFrameRate);
    connect(frameSizePop, &QComboBox::activated, this, &ViewController::userChangedImageSize);
    connect(frameFormatPop, &QComboBox::activated, this, &ViewController::userChangedProgressive);
    connect(anamorphicCheck, &QCheckBox::clicked, this, &ViewController::userChangedAnamorphic);

    auto* form = formLayout();
    form->addRow(QStringLiteral("Frame rate"), frameRatePop);
    form->addRow(QStringLiteral("Size"), frameSizePop);
    form->addRow(QStringLiteral("Format"), frameFormatPop);
    // The empty label keeps the check box in the field column, in line with the boxes above it.
    form->addRow(QString(), anamorphicCheck);
    return group("Picture", form);
}

QWidget* ViewController::buildPatternGroup() {
    barsButton = patternButton("barsButton", "Bars", "HD colour bars (SMPTE RP 219)");
    rampButton = patternButton("rampButton", "Ramp", "Luma ramp 16 to 235");
    redButton = patternButton("redButton", "Red", "100% red field");
    resButton = patternButton("resButton", "Resolution", "Multiburst and line patterns");
    testButton = patternButton("testButton", "Test Card", "Geometry, grey and colour test card");
    testOrigButton = patternButton("testOrigButton", "Test Card 2", "The second test card");
    // The position in this array is the number handed to stillPatternAction, from 0 for bars to 5
    // for the second test card. Reordering the buttons changes what they send, not just where they
    // stand.
    const std::array buttons{barsButton, rampButton, redButton, resButton, testButton, testOrigButton};
    auto* grid = new QGridLayout;
    // Fills rows of three: index 4, the test card, lands in row 4 / 3 = 1 and column 4 % 3 = 1.
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        grid->addWidget(buttons[index], static_cast<int>(index / 3), static_cast<int>(index % 3));
        connect(buttons[index], &QPushButton::clicked, this, [index] { stillPatternAction(static_cast<int>(index)); });
    }

    // The first item is a heading, so the animations take the indices 1 to 8 and kind 1 is entry 0
    // of animationKinds. The loop needs at least eight entries there.
    animationSelector = popUp("animationSelector", {"Animation…"});
    for (int kind = 1; kind <= 8; ++kind)
        animationSelector->addItem(qStringFrom(animationKinds()[static_cast<std::size_t>(kind - 1)].title));
    connect(animationSelector, &QComboBox::activated, this, &ViewController::userPressedAnimationSelector);
    cycleCheck = checkBox("cycleCheck", "Cycle stills");
    cycleCheck->setToolTip(QStringLiteral("Moves on to the next still pattern every fourth reading"));
    connect(cycleCheck, &QCheckBox::clicked, this, &ViewController::userChangedCycle);

    auto* row = new QHBoxLayout;
    row->addWidget(animationSelector, 1);
    row->addWidget(cycleCheck);
    auto* layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addLayout(row);
    return group("Pattern", layout);
}

// Starts on white noise at 0 dBFS in two channels with sending ticked. These first values reach no
// handler, because setCurrentIndex emits no activated and setChecked no clicked.
QWidget* ViewController::buildAudioGroup() {
    audioTypePop = popUp("audioTypePop", {"1 kHz tone", "White noise"});
    audioTypePop->setCurrentIndex(1);
    audioLevelPop = popUp("audioLevelPop", {"0 dBFS", "−6 dBFS", "−12 dBFS", "−20 dBFS", "−24 dBFS", "−40 dBFS"});
    audioChannelPop = popUp("audioChannelPop", {"None", "1 (mono)", "2 (stereo)", "4 (walking)", "8 (walking)", "16 (walking)"});
    audioChannelPop->setCurrentIndex(2);
    toneCheck = checkBox("toneCheck", "Send audio");
    toneCheck->setChecked(true);
    connect(audioTypePop, &QComboBox::activated, this, &ViewController::userChangedAudioType);
    connect(audioLevelPop, &QComboBox::activated, this, &ViewController::userPressedAudioLevel);
    connect(audioChannelPop, &QComboBox::activated, this, &ViewController::userChangedChannelCount);
    connect(toneCheck, &QCheckBox::clicked, this, &ViewController::userChangedTone);

    auto* form = formLayout();
    form->addRow(QStringLiteral("Signal"), audioTypePop);
    form->addRow(QStringLiteral("Level"), audioLevelPop);
    form->addRow(QStringLiteral("Channels"), audioChannelPop);
    form->addRow(QString(), toneCheck);
    return group("Audio (48 kHz)", form);
}

// Makes a small "?" button for a link action, so a click takes the same way as the menu entry.
// Needs linkActions to be filled.
QWidget* ViewController::helpButton(Link link) {
    auto* button = new QToolButton;
    button->setDefaultAction(linkActions[static_cast<std::size_t>(link)]);
    // Must follow setDefaultAction, which copies the action's text to the button. The tool tip
    // with the address is kept from the action. A later change to the action would bring its own
    // text back.
    button->setText(QStringLiteral("?"));
    button->setAutoRaise(true);
    return button;
}

QWidget* ViewController::buildGpiGroup() {
    auto* grid = new QGridLayout;
    for (std::size_t i = 0; i < gpi.size(); ++i) {
        // Controls count from 1 in names and handlers but from 0 in the array; userChangedGPI
        // takes the 1 off again.
        const int control = static_cast<int>(i) + 1;
        gpi[i] = checkBox(("gpi" + std::to_string(control)).c_str(), ("GPI " + std::to_string(control)).c_str());
        // Fills column by column, three rows each: GPI 5 has i = 4 and goes to row 1, column 1.
        // Row 3 stays free for the send button, which spans two columns, and the help button.
        grid->addWidget(gpi[i], static_cast<int>(i % 3), static_cast<int>(i / 3));
        connect(gpi[i], &QCheckBox::clicked, this, [this, control] { userChangedGPI(control); });
    }
    auto* send = new QPushButton(QStringLiteral("Send GPI Cycle"));
    send->setObjectName(QStringLiteral("sendGpiButton"));
    send->setToolTip(QStringLiteral("Global map, bit 1 off, bit 1 on, trigger — one per press"));
    connect(send, &QPushButton::clicked, this, [] { userSelectedSendGPI(); });
    grid->addWidget(send, 3, 0, 1, 2);
    grid->addWidget(helpButton(Link::GpiHelp), 3, 2);
    return group("GPI", grid);
}

// Puts a vertical slider for each controller above a row of thirteen keys. Sliders report each
// change of value, keys a single press.
QWidget* ViewController::buildMidiGroup() {
    auto* sliders = new QHBoxLayout;
    for (const MidiController& controller : kMidiControllers) {
        auto* slider = new QSlider(Qt::Vertical);
        // userChangedMIDISlider cuts off this prefix and reads the rest as the controller number,
        // so both places must change together.
        slider->setObjectName(QStringLiteral("midiSlider%1").arg(controller.number));
        // MIDI data bytes carry seven bits, hence 127 as the top.
        slider->setRange(0, 127);
        slider->setMinimumHeight(70);
        slider->setToolTip(QStringLiteral("Controller %1").arg(controller.number));
        // Unlike activated or clicked, valueChanged also fires when code moves the slider, and
        // repeatedly during a drag. It is connected after setRange, so setting up the slider
        // reports nothing.
        connect(slider, &QSlider::valueChanged, this, [this, slider] { userChangedMIDISlider(slider); });
        midiSliders.push_back(slider);
        auto* column = new QVBoxLayout;
        column->addWidget(slider, 1, Qt::AlignHCenter);
        auto* caption = new QLabel(QStringLiteral("%1\nCC %2").arg(QString::fromUtf8(controller.name)).arg(controller.number));
        caption->setAlignment(Qt::AlignCenter);
        column->addWidget(caption);
        sliders->addLayout(column);
    }
    sliders->addStretch(1);
    sliders->addWidget(helpButton(Link::MidiHelp), 0, Qt::AlignTop);

    auto* keys = new QHBoxLayout;
    keys->setSpacing(1);
    for (int note = kMidiFirstNote; note < kMidiFirstNote + kMidiKeyCount; ++note) {
        auto* key = new QPushButton(noteName(note));
        key->setObjectName(QStringLiteral("midiKey%1").arg(note));
        key->setToolTip(QStringLiteral("Note %1: on, and off after 1 s").arg(note));
        key->setFixedSize(34, 44);
        key->setStyleSheet(isBlackKey(note) ? QStringLiteral("QPushButton { background: #222; color: #eee; font-size: 8pt; }")
                                            : QStringLiteral("QPushButton { background: #fafafa; color: #222; font-size: 8pt; }"));
        // The note is captured by value, so each key keeps its own number after the loop has moved
        // on.
        connect(key, &QPushButton::clicked, this, [this, note] { userHitMIDIKey(note); });
        keys->addWidget(key);
    }
    keys->addStretch(1);

    auto* layout = new QVBoxLayout;
    layout->addLayout(sliders, 1);
    layout->addLayout(keys);
    return group("MIDI (channel 1)", layout);
}

// All six controls lead to sendDMXData, which takes no argument and reads every one of them. Qt
// drops the index, value or checked state that the signals carry.
QWidget* ViewController::buildDmxGroup() {
    dmxUniverse = new QComboBox;
    dmxUniverse->setObjectName(QStringLiteral("dmxUniverse"));
    // The item text is what sendDMXData reads back as the universe, so it has to remain the bare
    // number.
    for (int universe = 1; universe <= 16; ++universe) dmxUniverse->addItem(QString::number(universe));
    connect(dmxUniverse, &QComboBox::activated, this, &ViewController::sendDMXData);
    auto* universe = new QHBoxLayout;
    universe->addWidget(dmxUniverse, 1);
    universe->addWidget(helpButton(Link::DmxHelp));
    auto* form = formLayout();
    form->addRow(QStringLiteral("Universe"), universe);
    // Pairs the address of each slider member with its name, so one loop can create the slider,
    // store it in the member and label it.
    for (auto [slider, name] : {std::pair{&dmx1, "dmx1"}, std::pair{&dmx2, "dmx2"}, std::pair{&dmx3, "dmx3"}}) {
        *slider = new QSlider(Qt::Horizontal);
        (*slider)->setObjectName(QLatin1String(name));
        (*slider)->setRange(0, 255);
        // A drag calls sendDMXData for each value it passes through, as valueChanged does not wait
        // for the release.
        connect(*slider, &QSlider::valueChanged, this, &ViewController::sendDMXData);
        // The fourth character of the name is the channel digit: "dmx2" gives "Channel 2".
        form->addRow(QStringLiteral("Channel %1").arg(name[3]), *slider);
    }
    dmx4 = checkBox("dmx4", "Channel 4 full");
    dmx5 = checkBox("dmx5", "Channel 5 full");
    connect(dmx4, &QCheckBox::clicked, this, &ViewController::sendDMXData);
    connect(dmx5, &QCheckBox::clicked, this, &ViewController::sendDMXData);
    form->addRow(QString(), dmx4);
    form->addRow(QString(), dmx5);
    return group("DMX", form);
}

// The first item of the sample box is a heading to which userPressedMiscMetadataSender returns
// after each choice. The position of an item is the number sent on, so the order of the list
// carries meaning.
QWidget* ViewController::buildMetadataGroup() {
    miscMetadataSelector = popUp("miscMetadataSelector",
                                 {"Send Sample…", "Health: video frozen", "Health: video OK", "Contribution info",
                                  "SCTE-35 splice (line 13)", "SCTE-35 splice insert 1", "SCTE-35 splice insert 2",
                                  "SCTE-35 time signal 1", "SCTE-35 time signal 2", "SCTE-104 message",
                                  "CEA-708 captions", "ID3 artist and year", "ID3 private splice frame"});
    connect(miscMetadataSelector, &QComboBox::activated, this, &ViewController::userPressedMiscMetadataSender);

    auto* custom = new QPushButton(QStringLiteral("Custom XML…"));
    custom->setObjectName(QStringLiteral("customMetadataButton"));
    // Goes through the menu action instead of the handler, so button, menu and shortcut share one
    // path. The action must already exist here.
    connect(custom, &QPushButton::clicked, customMetadataAction, &QAction::trigger);

    auto* colours = new QHBoxLayout;
    colours->setSpacing(2);
    // Each button mirrors its action, including the check mark, so the group's exclusive choice
    // shows here as well as in the menu.
    for (QAction* action : {sdrAction, hlgAction, pqAction}) {
        auto* button = new QToolButton;
        button->setDefaultAction(action);
        // Set after setDefaultAction, which would otherwise replace it with the action's tool tip.
        // text() gives the long form, such as "PQ (BT.2100)".
        button->setToolTip(QStringLiteral("Colour information on every frame: ") + action->text());
        colours->addWidget(button);
    }
    colours->addStretch(1);

    auto* samples = new QHBoxLayout;
    samples->addWidget(miscMetadataSelector, 1);
    samples->addWidget(helpButton(Link::MetadataHelp));
    auto* form = formLayout();
    form->addRow(QStringLiteral("Samples"), samples);
    form->addRow(QString(), custom);
    form->addRow(QStringLiteral("Colour"), colours);
    return group("Metadata", form);
}

QWidget* ViewController::buildLinkRow() {
    // The address is escaped because a quote or ampersand in a configured one would break the
    // markup. Address and title go into a single arg() call, which does not rescan inserted text:
    // with chained calls, "%20" in an address could be taken for a place marker.
    auto link = [this](const char* name, Link which) {
        auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                     .arg(settings_.address(which).toHtmlEscaped(),
                                          QString::fromUtf8(linkSettings()[static_cast<std::size_t>(which)].title)));
        label->setObjectName(QLatin1String(name));
        // A QLabel does not open links by itself by default; it emits linkActivated. The lambda
        // ignores the address passed and goes by the Link value, so these labels share openLink
        // with the menu actions.
        connect(label, &QLabel::linkActivated, this, [this, which] { openLink(which); });
        return label;
    };
    rvxLinkURL = link("rvxLinkURL", Link::RvxPage);
    pellorLinkURL = link("pellorLinkURL", Link::MakerPage);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(rvxLinkURL);
    layout->addStretch(1);
    layout->addWidget(pellorLinkURL);
    return row;
}

}  // namespace patternfeed
